#include "printer-app/file_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "printer-app/current_job.h"

namespace {

constexpr char kScheme[] = "file";
constexpr char kDefaultExtension[] = "prn";
constexpr std::size_t kMaxExtension = 16;
constexpr std::size_t kMaxNameInFile = 64;
// Names tried after the job's own one when that is taken: NAME-2 ... NAME-99.
constexpr int kMaxNameTries = 99;
constexpr mode_t kNewFileMode = 0666;  // less the server's umask

struct FileDevice {
    int folder = -1;  // the folder of a folder device, else -1
    int fd = -1;
    std::string path;       // as the URI names it, for messages
    std::string part;       // the hidden name the job's file is written under
    std::string finalName;  // the name it takes when the job ends with a print
    std::string problem;    // why nothing is (or no more is) written
    long long written = 0;

    ~FileDevice() {
        if (fd >= 0) close(fd);
        if (folder >= 0) close(folder);
    }
};

// The devices open now, so that a device the framework hands over can be
// told apart from the framework's own (USB, network) ones.
std::mutex openMutex;
std::set<const FileDevice*> openDevices;

FileDevice* FileDeviceOf(pappl_device_t* device) {
    return static_cast<FileDevice*>(papplDeviceGetData(device));
}

std::string SafeFilePart(const std::string& text, std::size_t limit) {
    std::string safe;
    for (char c : text) {
        if (safe.size() == limit) break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || (c == '.' && !safe.empty());
        safe += plain ? c : '_';
    }
    return safe;
}

// The path and extension of `file:///PATH?ext=EXT` (percent-decoded).
bool ParseUri(const char* uri, std::string& path, std::string& extension) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return false;
    }
    path = resource;
    extension = kDefaultExtension;
    if (auto query = path.find('?'); query != std::string::npos) {
        std::string options = path.substr(query + 1);
        path.erase(query);
        if (options.rfind("ext=", 0) == 0) {
            std::string asked = options.substr(4, options.find('&') - 4);
            if (!asked.empty() && asked.size() <= kMaxExtension &&
                SafeFilePart(asked, kMaxExtension) == asked && asked.front() != '.') {
                extension = asked;
            }
        }
    }
    return !path.empty();
}

std::string FolderProblem(const std::string& path, const struct stat& info) {
    if (info.st_uid != geteuid()) {
        return "the output folder " + path + " belongs to user " + std::to_string(info.st_uid) +
               ", not to the user the server runs as: nothing is written there";
    }
    if (info.st_mode & S_IWOTH) {
        return "the output folder " + path +
               " is writable by other users: nothing is written there";
    }
    return {};
}

// The hidden name a job's file is written under until the job ends:
// ".NAME.PID.N.part", N counting the names taken (two printers may share a
// folder); the process id tells a part a stopped server left.
std::string PartName(const std::string& finalName, int attempt) {
    std::string name = ".";
    name += finalName;
    name += '.';
    name += std::to_string(getpid());
    name += '.';
    name += std::to_string(attempt);
    name += ".part";
    return name;
}

// Whether `name` is the part of a job whose server process has ended.
bool IsStalePart(const std::string& name) {
    constexpr std::string_view kPart = ".part";
    if (name.size() <= kPart.size() || name.front() != '.' ||
        name.compare(name.size() - kPart.size(), kPart.size(), kPart) != 0) {
        return false;
    }
    std::string rest = name.substr(0, name.size() - kPart.size());
    auto attempt = rest.rfind('.');
    if (attempt == std::string::npos || attempt == 0) return false;
    auto pid = rest.rfind('.', attempt - 1);
    if (pid == std::string::npos) return false;
    std::string digits = rest.substr(pid + 1, attempt - pid - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9) {
        return false;
    }
    pid_t owner = static_cast<pid_t>(std::stol(digits));
    return owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
}

// Removes the parts that servers which stopped in the middle of a job left
// in the folder: once a folder for each run of the server.
void RemoveStaleParts(int folder) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> cleaned;
    struct stat info {};
    if (fstat(folder, &info) != 0) return;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert({info.st_dev, info.st_ino}).second) return;
    }
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) close(listing);
        return;
    }
    while (dirent* entry = readdir(entries)) {
        if (IsStalePart(entry->d_name)) unlinkat(folder, entry->d_name, 0);
    }
    closedir(entries);
}

// The job's file, created new under a hidden name; false with errno.
bool CreatePartFile(FileDevice& file) {
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        file.part = PartName(file.finalName, attempt);
        file.fd = openat(file.folder, file.part.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (file.fd >= 0 || errno != EEXIST) break;
    }
    return file.fd >= 0;
}

bool OpenInFolder(pappl_device_t* device, FileDevice& file, const char* name,
                  const std::string& extension) {
    struct stat info {};
    fstat(file.folder, &info);
    file.problem = FolderProblem(file.path, info);
    if (!file.problem.empty()) {
        papplDeviceError(device, "%s", file.problem.c_str());
        if (pappl_job_t* job = CurrentJob()) papplJobSetMessage(job, "%s", file.problem.c_str());
        return true;  // the job ends with the reason, the printer goes on
    }
    pappl_job_t* job = CurrentJob();
    file.finalName = JobFileName(job ? papplJobGetID(job) : 0, name ? name : "", extension);
    RemoveStaleParts(file.folder);
    if (!CreatePartFile(file)) {
        papplDeviceError(device, "Unable to create '%s' in %s: %s", file.part.c_str(),
                         file.path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// A port or a file the data is appended to; never through a link.
bool OpenPath(pappl_device_t* device, FileDevice& file) {
    struct stat info {};
    bool exists = lstat(file.path.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        file.problem = file.path + " is a symbolic link: the file device writes through none";
        papplDeviceError(device, "%s", file.problem.c_str());
        if (pappl_job_t* job = CurrentJob()) papplJobSetMessage(job, "%s", file.problem.c_str());
        return true;
    }
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (!exists || S_ISREG(info.st_mode)) flags |= O_CREAT | O_APPEND;
    file.fd = open(file.path.c_str(), flags, kNewFileMode);
    if (file.fd < 0) {
        papplDeviceError(device, "Unable to open '%s': %s", file.path.c_str(),
                         std::strerror(errno));
        return false;
    }
    return true;
}

bool Open(pappl_device_t* device, const char* uri, const char* name) {
    auto file = std::make_unique<FileDevice>();
    std::string extension;
    if (!ParseUri(uri, file->path, extension)) {
        papplDeviceError(device, "Bad file device URI '%s'.", uri);
        return false;
    }
    file->folder = open(file->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool opened =
        file->folder >= 0 ? OpenInFolder(device, *file, name, extension) : OpenPath(device, *file);
    if (!opened) return false;
    {
        std::lock_guard lock(openMutex);
        openDevices.insert(file.get());
    }
    papplDeviceSetData(device, file.release());
    return true;
}

ssize_t Write(pappl_device_t* device, const void* buffer, size_t bytes) {
    FileDevice* file = FileDeviceOf(device);
    if (!file->problem.empty()) {
        errno = EACCES;
        return -1;
    }
    const auto* data = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = write(file->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            file->problem = "writing to " + file->path + " failed: " + std::strerror(error);
            papplDeviceError(device, "%s", file->problem.c_str());
            errno = error;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    file->written += static_cast<long long>(done);
    return static_cast<ssize_t>(done);
}

// A job that ended with a print; anything written outside a job counts.
bool EndedWithAPrint(const FileDevice& file) {
    if (file.written == 0 || !file.problem.empty()) return false;
    pappl_job_t* job = CurrentJob();
    return !job || papplJobGetState(job) == IPP_JSTATE_COMPLETED ||
           papplJobGetImpressionsCompleted(job) > 0;
}

// Gives the written file its name, never replacing a file of that name.
void Publish(pappl_device_t* device, const FileDevice& file) {
    std::string base = file.finalName, extension;
    if (auto dot = base.rfind('.'); dot != std::string::npos) {
        extension = base.substr(dot);
        base.erase(dot);
    }
    std::string name = file.finalName;
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        if (attempt > 1) name = base + "-" + std::to_string(attempt) + extension;
        int moved =
            renameat2(file.folder, file.part.c_str(), file.folder, name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without the flag: a new link fails the same way
            // on a name that exists.
            moved = linkat(file.folder, file.part.c_str(), file.folder, name.c_str(), 0);
            if (moved == 0) unlinkat(file.folder, file.part.c_str(), 0);
        }
        if (moved == 0) return;
        if (errno != EEXIST) break;
    }
    papplDeviceError(device, "Unable to name '%s' in %s: %s", file.part.c_str(), file.path.c_str(),
                     std::strerror(errno));
}

void Close(pappl_device_t* device) {
    std::unique_ptr<FileDevice> file(FileDeviceOf(device));
    {
        std::lock_guard lock(openMutex);
        openDevices.erase(file.get());
    }
    if (file->folder < 0 || file->fd < 0) return;
    close(file->fd);
    file->fd = -1;
    if (EndedWithAPrint(*file)) {
        Publish(device, *file);
    } else {
        unlinkat(file->folder, file->part.c_str(), 0);
    }
}

}  // namespace

void AddFileDeviceScheme() {
    papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_FILE, nullptr, Open, Close, nullptr, Write, nullptr,
                         nullptr);
}

std::string FileDeviceProblem(pappl_device_t* device) {
    if (!device) return {};
    void* data = papplDeviceGetData(device);
    std::lock_guard lock(openMutex);
    auto found = openDevices.find(static_cast<const FileDevice*>(data));
    return found == openDevices.end() ? std::string() : (*found)->problem;
}

void DiscardUnfinishedFiles() {
    std::lock_guard lock(openMutex);
    for (const FileDevice* file : openDevices) {
        if (file->folder >= 0 && file->fd >= 0) unlinkat(file->folder, file->part.c_str(), 0);
    }
}

std::string JobFileName(int jobId, const std::string& jobName, const std::string& extension) {
    std::string name = SafeFilePart(jobName, kMaxNameInFile);
    if (name.empty()) name = "job";
    if (jobId <= 0) return name + "." + extension;
    char id[16];
    std::snprintf(id, sizeof id, "%05d", jobId);
    return std::string(id) + "-" + name + "." + extension;
}
