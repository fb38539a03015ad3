#include "storage/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/writer.h>
#include <atomic>
#include <cerrno>
#include <string>

#include "crypto/Encoding.h"
#include "storage/JsonText.h"
#include "storage/SmallFile.h"

namespace zotp {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a failure here does not undo the new content.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Gives a complete unnamed file a fresh name beginning with base, then the caller
// renames it over the target (a link never replaces an existing name). name stays empty
// when no name was given.
bool LinkUnnamedFile(int fd, const std::string& base, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            base + std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST &&
             // Without /proc: the same by the descriptor itself (needs a privilege).
             linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool RenameInto(const std::string& temp, const std::string& path, const std::string& folder) {
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace

bool ReadJsonObject(const std::string& path, Json::Value& out) {
    out = Json::Value();
    std::string text;
    if (!ReadSmallFile(path, kSettingsFileLimit, text)) {
        return false;
    }
    const std::size_t stop = text.find('\xFF');
    if (stop != std::string::npos) {
        text.resize(stop);
    }
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) {
        return false;
    }
    out = std::move(root);
    return true;
}

std::string RenderCompact(const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, document) + "\r\n";
}

bool IsUtf8Document(const Json::Value& document) {
    if (document.isString()) {
        return IsUtf8Text(document.asString());
    }
    if (document.isObject()) {
        for (auto member = document.begin(); member != document.end(); ++member) {
            if (!IsUtf8Text(member.name()) || !IsUtf8Document(*member)) {
                return false;
            }
        }
    }
    if (document.isArray()) {
        for (const Json::Value& element : document) {
            if (!IsUtf8Document(element)) {
                return false;
            }
        }
    }
    return true;
}

bool WriteJsonObject(const std::string& path, const Json::Value& document) {
    if (!IsUtf8Document(document)) {
        return false;
    }
    return WriteFileAtomically(path, RenderCompact(document));
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
        return false;
    }
    const std::string folder = path.substr(0, slash + 1);
    const std::string tempBase = folder + "." + path.substr(slash + 1) + ".";
    // The content is written into a file without a name, which disappears by itself
    // when the write is cut short (a crash, a kill, a full disk); only a complete file
    // gets a name.
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        std::string temp;
        bool ok = fchmod(unnamed, 0600) == 0 && WriteAll(unnamed, bytes) && fsync(unnamed) == 0 &&
                  LinkUnnamedFile(unnamed, tempBase, temp);
        ok = close(unnamed) == 0 && ok;
        if (!ok) {
            if (!temp.empty()) {
                unlink(temp.c_str());
            }
            return false;
        }
        return RenameInto(temp, path, folder);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false;
    }
    // A file system without unnamed files: a named temporary file, removed on failure.
    std::string temp = tempBase + "XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    return RenameInto(temp, path, folder);
}

std::string StringMember(const Json::Value& object, const char* name) {
    if (!object.isObject()) {
        return {};
    }
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace zotp
