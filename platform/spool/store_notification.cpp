#include "platform/spool/store_notification.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/spool/change_journal.h"
#include "platform/spool/store_spooler.h"

namespace {

class StoreNotification : public ChangeNotification {
  public:
    StoreNotification(std::filesystem::path root, int fd, DWORD filter, bool jobStatus)
        : root_(std::move(root)), fd_(fd), filter_(filter), jobStatus_(jobStatus) {}
    ~StoreNotification() override { close(fd_); }
    int WaitFd() const override { return fd_; }

    // Watches the journal folder, or the store's folder while there is none;
    // false when neither can be watched. What the journal holds is known.
    bool Start() {
        WatchJournalFolder();
        reader_.SkipToEnd(root_);
        return journalWatch_ >= 0 || storeWatch_ >= 0;
    }

    bool Next(bool refresh, DWORD& changes, std::optional<NotifyInfo>& info) override {
        changes = 0;
        info.reset();
        if (refresh) return Refresh(info);
        bool discarded = FollowJournalFolder();
        NotifyInfo found;
        if (discarded) {
            reader_.SkipToEnd(root_);
        } else {
            std::size_t count = 0;
            auto result = reader_.ReadNew(root_, [&](std::string_view line) {
                auto entry = ParseJournalLine(std::string(line));
                if (!entry || ++count > kMaxChanges) return false;
                if (entry->kind == JournalEntry::Kind::DriverDeleted) {
                    changes |= filter_ & PRINTER_CHANGE_DELETE_PRINTER_DRIVER;
                } else if (jobStatus_) {
                    found.data.push_back(
                        {JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, entry->job, entry->status});
                }
                return true;
            });
            if (result == JournalReader::Result::Failed) return false;
            discarded = result == JournalReader::Result::Lost;
        }
        // Lost lines may have held any change: every flag the waiter asked
        // for that the store raises is reported, so it looks for itself.
        if (discarded) changes |= filter_ & kJournalChanges;
        if (discarded && jobStatus_) {
            info = NotifyInfo{PRINTER_NOTIFY_INFO_DISCARDED, {}};
        } else if (!found.data.empty()) {
            info = std::move(found);
        }
        return true;
    }

  private:
    // The change flags the journal can carry.
    static constexpr DWORD kJournalChanges = PRINTER_CHANGE_DELETE_PRINTER_DRIVER;
    // More changes than this in one fetch are reported as discarded.
    static constexpr std::size_t kMaxChanges = 1000;
    // New journal lines, a new journal, and the folder's own end.
    static constexpr std::uint32_t kJournalFolderEvents =
        IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // A journal folder made again or moved back. Watched only while it is
    // missing: every change of the store passes through its folder.
    static constexpr std::uint32_t kStoreFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

    // Reads the waiting events and watches the journal folder again when it
    // went; true when changes may have been lost: the folder went or came
    // back, or is still missing. The events of watches it ends are read too,
    // so that they wake nobody.
    bool FollowJournalFolder() {
        bool lost = false;
        while (DrainEvents() || journalWatch_ < 0) {
            lost = true;
            WatchJournalFolder();
            if (journalWatch_ < 0) break;
        }
        return lost;
    }

    // True when the journal folder's watch ended or events were dropped.
    bool DrainEvents() {
        alignas(inotify_event) char buffer[4096];
        bool lost = false;
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return lost;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) lost = true;
                if (event->wd != journalWatch_) continue;
                if (event->mask & IN_IGNORED) {
                    journalWatch_ = -1;
                    lost = true;
                } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // A moved folder is still watched where it went.
                    inotify_rm_watch(fd_, journalWatch_);
                    journalWatch_ = -1;
                    lost = true;
                }
            }
        }
    }

    void WatchJournalFolder() {
        if (AddJournalWatch()) return;
        if (storeWatch_ < 0)
            storeWatch_ = inotify_add_watch(fd_, root_.c_str(), kStoreFolderEvents);
        // The folder may have come back before the store's folder was watched.
        AddJournalWatch();
    }

    bool AddJournalWatch() {
        int watch = inotify_add_watch(fd_, JournalFolder(root_).c_str(), kJournalFolderEvents);
        if (watch < 0) return false;
        if (journalWatch_ >= 0 && journalWatch_ != watch) inotify_rm_watch(fd_, journalWatch_);
        journalWatch_ = watch;
        if (storeWatch_ >= 0) {
            inotify_rm_watch(fd_, storeWatch_);
            storeWatch_ = -1;
        }
        return true;
    }

    bool Refresh(std::optional<NotifyInfo>& info) {
        StoreSpooler spooler(root_);  // makes a missing journal folder again
        FollowJournalFolder();
        reader_.SkipToEnd(root_);
        StoreData data;
        if (!spooler.Read(data)) return false;
        if (!jobStatus_) return true;
        NotifyInfo current;
        for (const auto& job : data.jobs) {
            current.data.push_back({JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, job.id, job.status});
        }
        info = std::move(current);
        return true;
    }

    std::filesystem::path root_;
    int fd_;
    DWORD filter_;
    bool jobStatus_;
    int journalWatch_ = -1;
    int storeWatch_ = -1;
    JournalReader reader_;
};

}  // namespace

std::unique_ptr<ChangeNotification> WatchStoreChanges(const std::filesystem::path& root,
                                                      DWORD filter, bool jobStatus,
                                                      std::string& error) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = "cannot watch the spool store (inotify)";
        return nullptr;
    }
    auto notification = std::make_unique<StoreNotification>(root, fd, filter, jobStatus);
    if (!notification->Start()) {
        error = "cannot watch " + JournalFolder(root).string();
        return nullptr;
    }
    return notification;
}
