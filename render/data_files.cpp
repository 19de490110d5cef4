/*
 * Works out which data files a job reads from its speed, finish and colour settings. DataFilesFor
 * builds the list from the same small rules that the other functions offer one at a time.
 */
#include "render/data_files.h"

#include "common/record_codes.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/print_preparation.h"

const char* ParamFileFor(int speedMode) {
    switch (static_cast<PrintSpeed>(speedMode)) {
        case PrintSpeed::SuperFine:
            return kSuperFineParamFile;
        case PrintSpeed::UltraFine:
            return kUltraFineParamFile;
        // Any other code, unknown ones included, gets the Fine file.
        default:
            return kFineParamFile;
    }
}

bool MayFallBack(int speedMode, bool finish) {
    return speedMode == Code(PrintSpeed::SuperFine) && !finish;
}

bool ReadsColorTable(bool systemColor, SHORT conversionTable) {
    return !systemColor && Is(conversionTable, ConversionTable::Table1);
}

std::vector<DataFile> DataFilesFor(const PDDevMode& record) {
    std::vector<DataFile> files;
    const bool finish = Is(record.printFinish, PrintFinish::On);
    if (ReadsColorTable(Is(record.colorMatching, ColorMatching::System), record.conversionTable)) {
        files.push_back({kColorTableFileName, DataFileKind::ColorTable, kColorTableFileBytes});
    }
    const int speed = PrintedSpeed(record);
    files.push_back({ParamFileFor(speed), DataFileKind::EffectParams, 0});
    // Both parameter files are listed because the record alone does not tell whether the fallback
    // will happen. MayFallBack refuses prints with the finish, so the fallback file and the
    // pattern never appear together.
    if (MayFallBack(speed, finish)) {
        files.push_back({kFallbackParamFile, DataFileKind::EffectParams, 0});
    }
    if (finish) files.push_back({kPatternFileName, DataFileKind::FinishPattern, kPatternBytes});
    return files;
}
