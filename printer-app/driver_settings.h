// "Driver Settings" on each printer's pages of the web interface: the
// driver's own document property sheet, run by `svr47 properties --view` and
// shown in the person's browser through the sheet's view. On OK the chosen
// record becomes the printer's stored record and its IPP defaults follow, in
// one step (printer_store.h); a record that cannot be stored is said on this
// page.
//
// The view listens on the loopback address only, so the sheet opens only for
// a browser on the machine running the application; a person reaching the
// page from elsewhere is told so. Opening needs what the web interface's own
// settings pages need: an authorized person and a form of this page. One
// sheet per printer at a time (asking again returns to the open one); its
// program ends when the sheet closes, or when the server stops.
#pragma once

#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Whether a client's address is of this machine (loopback or a local socket).
bool IsLoopbackPeer(const sockaddr* address);

class DriverSettings {
  public:
    struct Places {
        std::filesystem::path stateFolder;
        std::filesystem::path program;       // svr47
        std::filesystem::path driverFolder;  // the interface library's
    };
    explicit DriverSettings(Places places) : places_(std::move(places)) {}
    ~DriverSettings();  // ends the open sheets
    // Ends the open sheets' programs (for a server that ends now).
    void EndSheets();
    DriverSettings(const DriverSettings&) = delete;
    DriverSettings& operator=(const DriverSettings&) = delete;

    // The link on the printer's pages and the page it opens.
    void AddToPrinter(pappl_printer_t* printer);
    // The printer goes away: its sheet closes and stores nothing.
    void Forget(pappl_printer_t* printer);

  private:
    struct Sheet {
        pappl_printer_t* printer = nullptr;  // none once the printer has gone
        pid_t pid = -1;
        std::string url;
        std::string lastLine;  // what the program said last, for a failure
        bool ended = false;
        std::thread watcher;
    };
    struct PageData {
        DriverSettings* owner;
        int printerId;
    };

    static bool Page(pappl_client_t* client, void* data);
    static bool PhotoPage(pappl_client_t* client, void* data);
    void ShowPage(pappl_client_t* client, pappl_printer_t* printer, const std::string& message);
    void ShowProofPhotoChoice(pappl_client_t* client, pappl_printer_t* printer, bool open);
    bool Open(pappl_printer_t* printer, std::string& url, std::string& error);
    bool Start(pappl_printer_t* printer, Sheet& sheet, std::string& error);
    void Watch(int printerId, Sheet* sheet, int output);
    void StoreChosen(int printerId, Sheet& sheet);
    bool IsOpen(int printerId);

    Places places_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::unique_ptr<Sheet>> sheets_;
    std::map<int, std::string> storeFailures_;  // the last OK's, until the page shows it
    std::list<PageData> pages_;
};
