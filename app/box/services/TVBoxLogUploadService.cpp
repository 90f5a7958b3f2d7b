/*
 * Packs the log folder's text files into one zip, posts it as a multipart form and turns the reply
 * into a state that the listener can read; the box's own log is merely requested through the
 * settings service. The steps share the archive name: it is set first, getZipLogFilePath then
 * writes the file, and uploadLocalLog reads that file back from disk without building it. The
 * reply callbacks collect the answer in m_data, judge it, report the state and then delete the
 * archive. The state flag also acts as the gate that keeps a second phone-log upload from starting
 * while one runs.
 */
#include "app/box/services/TVBoxLogUploadService.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/box/services/TBSettingService.h"
#include "app/infra/TCLog.h"
#include "app/infra/TCReplyBounds.h"
#include "engine/base/duv_fileutils.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/system_folders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrlf = "\r\n";

// The lambda takes unsigned char because std::toupper is undefined for negative values, which
// bytes from 0x80 up become where char is signed.
std::string upperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The archive name travels in a header, in the form's quoted file name and in a path: only a
// plain file name may stand there.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // A CR or LF would begin a new header line, a quote would end the form's file name, and a
    // slash would lead out of the log folder. Bytes from 0x80 up pass, so UTF-8 names are
    // accepted.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '"' || c == '\\'; });
}

// rfind with position 0 can match at the very start only, which makes it a prefix test. It is
// case-sensitive: an upper-case scheme is refused.
bool isHttpUrl(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A zip archive being written; closed (and so completed) when it goes.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) : m_zip(openPrivate(path)) {}
    ~ZipWriter() { close(); }
    // A copy would hold the same zip handle and close it a second time.
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    // The archive holds the logs: made 0600 before the zip library opens it (its open keeps
    // the mode of a file that exists), so it is never readable by others, whatever the umask.
    static zipFile openPrivate(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            return nullptr;
        }
        // The mode given to open counts only for a file it creates. One that already existed, say
        // with 0644, is brought down to 0600 here; if that fails, no log text is written to it.
        const bool narrowed = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
        ::close(fd);
        return narrowed ? zipOpen64(path.c_str(), APPEND_STATUS_CREATE) : nullptr;
    }

    bool add(const fs::path& file, const std::string& entryName) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return false;
        }
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        zip_fileinfo info{};
        const std::time_t mtime = modificationTime(file);
        std::tm tm{};
        localtime_r(&mtime, &tm);
        info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
        // tm_year counts from 1900 while the zip library takes the calendar year, so 124 becomes
        // 2024. Months run from 0 to 11 in both structures and need no shift.
        info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
        // The plain zip format has 32-bit size fields, so an entry of 0xffffffff bytes or more
        // needs the zip64 form. A size that cannot be read falls back to the plain form.
        const int zip64 = !ec && size >= 0xffffffffULL ? 1 : 0;
        if (zipOpenNewFileInZip64(m_zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK) {
            return false;
        }
        std::array<char, 64 * 1024> buffer{};
        bool ok = true;
        // The last, short read sets the stream's fail state, yet gcount still tells how much
        // arrived, so that piece is written before the loop ends. A file of 100000 bytes goes out
        // as 65536 and then 34464.
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = in.gcount();
            if (got > 0) {
                ok = zipWriteInFileInZip(m_zip, buffer.data(), static_cast<unsigned>(got)) == ZIP_OK;
            }
        }
        // Reaching the end of the file also sets failbit, so only badbit, a real read error,
        // counts as a failure.
        ok = ok && !in.bad();
        // The close call stands first in the condition so that the entry is closed even when a
        // write has failed.
        return zipCloseFileInZip(m_zip) == ZIP_OK && ok;
    }

    // Can be called repeatedly: the handle is cleared even when zipClose fails, and a later call
    // returns true. Callers that need the result must call it themselves, since the destructor
    // drops it.
    bool close() {
        if (!m_zip) {
            return true;
        }
        const bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
        m_zip = nullptr;
        return ok;
    }

private:
    static std::time_t modificationTime(const fs::path& file) {
        std::error_code ec;
        const auto when = fs::last_write_time(file, ec);
        if (ec) {
            return std::time(nullptr);
        }
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before it becomes a time_t.
        const auto sys = std::chrono::file_clock::to_sys(when);
        return std::chrono::system_clock::to_time_t(sys);
    }

    zipFile m_zip;
};

}  // namespace

// The options are read once, on the first call; settings changed later do not reach this instance.
std::shared_ptr<TVBoxLogUploadService> TVBoxLogUploadService::sharedInstance() {
    static const std::shared_ptr<TVBoxLogUploadService> instance =
        std::make_shared<TVBoxLogUploadService>(defaultOptions(platform::SettingsStore::standard()));
    return instance;
}

TVBoxLogUploadService::Options TVBoxLogUploadService::defaultOptions(const platform::SettingsStore& store) {
    Options options;
    // The archive takes the files the logger writes, wherever the data folder was moved.
    duv::FilePath folder;
    duv::Filesystem().ApplicationDataFolder(&folder);
    folder.AppendFolder("log");
    options.logFolder = folder.pathname();
    // getZipFileNamePath adds its own slash, so trailing ones are cut here. The size test keeps a
    // folder that is just "/" from becoming empty.
    while (options.logFolder.size() > 1 && options.logFolder.back() == '/') {
        options.logFolder.pop_back();
    }
    // The stored setting wins over the environment variable, and that over the built-in address;
    // an empty value counts as unset in both places. Trailing slashes go because kFormPath begins
    // with one.
    std::string base = kDefaultBaseUrl;
    if (const auto over = store.string(kBaseUrlSetting); over && !over->empty()) {
        base = *over;
    } else if (const char* env = std::getenv(kBaseUrlEnvironment); env && *env) {
        base = env;
    }
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    options.uploadUrl = base + kFormPath;
    const auto key = store.string(kSessionKeySetting);
    options.sessionKey = key && !key->empty() ? *key : kDefaultSessionKey;
    return options;
}

TVBoxLogUploadService::TVBoxLogUploadService(Options options) : m_options(std::move(options)) {
    resetUploadLogState();
}

std::shared_ptr<TBSettingService> TVBoxLogUploadService::settingService() const {
    if (auto service = m_settingService.lock()) {
        return service;
    }
    return TBSettingService::sharedInstance();
}

bool TVBoxLogUploadService::queryRecentUploadBoxLog() {
    return settingService()->queryRecentUploadBoxLog();
}

// Running means here that the request was handed on. Nothing in this class moves the flag to done;
// that is left to setUploadBoxLogActionStateFlag. The listener is not called.
bool TVBoxLogUploadService::uploadBoxLog() {
    const bool handedOn = settingService()->uploadBoxLog();
    m_uploadBoxLogActionStateFlag = handedOn ? kRunning : kFailed;
    return handedOn;
}

void TVBoxLogUploadService::createZipFileName() {
    m_zipfile = "BVIOSControl_" + getDataStringWithFormat("yyyy_MM_dd_HH_mm_ss_log") + ".zip";
}

std::string TVBoxLogUploadService::getZipFileNamePath() const {
    return getLogPath() + "/" + m_zipfile.value_or("");
}

std::string TVBoxLogUploadService::getLocalPath() {
    return platform::SystemFolders::library();
}

// Case does not matter, and only the last extension counts: "a.TXT" is taken, "a.txt.1" is not. A
// file named just ".txt" has no extension for std::filesystem and is left out.
bool TVBoxLogUploadService::isLogFile(std::string_view name) {
    const auto extension = fs::path(name).extension().string();
    return !extension.empty() && upperAscii(extension.substr(1)) == "TXT";
}

std::string TVBoxLogUploadService::getDataStringWithFormat(std::string_view) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &tm);
    return text;
}

// A file already on disk under this name is returned as it is, so log lines written since then are
// not in it; a new name or removeZipfile leads to a new archive.
std::string TVBoxLogUploadService::getZipLogFilePath() {
    if (!m_zipfile) {
        return {};
    }
    if (!isPlainFileName(*m_zipfile)) {
        TC_FLOG << " refused archive name";
        return {};
    }
    const std::string path = getZipFileNamePath();
    std::error_code ec;
    if (fs::exists(path, ec)) {
        return path;
    }
    if (!writeArchive(path)) {
        TC_FLOG << " cannot write the log archive";
        // A partial archive must go, or the next call would find it on disk and return it as a
        // finished one.
        fs::remove(path, ec);
        return {};
    }
    return path;
}

bool TVBoxLogUploadService::writeArchive(const std::string& path) const {
    std::error_code ec;
    if (fs::create_directories(getLogPath(), ec)) {
        fs::permissions(getLogPath(), fs::perms::owner_all, ec);  // the logs' folder is the user's alone
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(getLogPath(), ec), end; !ec && it != end; it.increment(ec)) {
        // Links are left out: the archive holds the log folder's own files only.
        std::error_code statusError;
        // An entry whose status cannot be read is skipped, with its own error code so that the
        // loop goes on. An error in the listing itself lands in ec and fails the whole archive.
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (isLogFile(name)) {
            names.push_back(name);
        }
    }
    if (ec) {
        return false;
    }
    // Directory order is unspecified, so sorting fixes the order of entries. The listing is
    // complete before the archive is created in the same folder, so the archive cannot include
    // itself, even under a ".txt" name. With no log files the result is an empty archive and still
    // a success.
    std::sort(names.begin(), names.end());
    ZipWriter zip(path);
    if (!zip.isOpen()) {
        return false;
    }
    for (const auto& name : names) {
        if (!zip.add(fs::path(getLogPath()) / name, name)) {
            return false;
        }
    }
    // Closed explicitly because the zip directory is written at this point, and a failure there
    // must reach the caller.
    return zip.close();
}

std::optional<std::string> TVBoxLogUploadService::getData() const {
    if (!m_zipfile || !isPlainFileName(*m_zipfile)) {
        return std::nullopt;
    }
    std::ifstream in(getZipFileNamePath(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    const std::string delimiter = std::string("--") + kBoundary;
    std::string body;
    body.reserve(archive.size() + 512);
    body += delimiter + kCrlf;
    body += "Content-Disposition: form-data; name=\"veskLogFile\"; filename=\"" + *m_zipfile + "\"" + kCrlf;
    body += std::string("Content-Type: application/octet-stream") + kCrlf + kCrlf;
    body += archive;
    // The CRLF before a delimiter belongs to the delimiter and not to the file, so the archive's
    // bytes arrive unchanged. The closing delimiter further down differs by its trailing "--".
    body += kCrlf + delimiter + kCrlf;
    body += std::string("Content-Disposition: form-data; name=\"btn01\"") + kCrlf + kCrlf;
    body += std::string("submit") + kCrlf;
    body += delimiter + "--" + kCrlf;
    return body;
}

bool TVBoxLogUploadService::uploadLocalLog() {
    if (m_uploadLocalLogActionStateFlag == kRunning) {
        // One reply buffer: a second upload would mix its reply into the running one's.
        TC_FLOG << " upload local log refused: an upload is running";
        return false;
    }
    // Drops the reply of an earlier upload; the verdict compares the whole buffer, so leftovers
    // would make it fail.
    m_data.clear();
    auto body = getData();
    if (!body || !isHttpUrl(m_options.uploadUrl)) {
        uploadLocalLogStateStateChange(kFailed);
        TC_FLOG << " upload log connection server Failed ";
        return false;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = m_options.uploadUrl;
    request.timeout = m_options.timeout;
    request.deadline = m_options.deadline;
    request.maxBodyBytes = TCReplyBounds::forRequest(TCReplyBounds::kLogUpload);
    // The length must be taken before the body is moved into the request below.
    request.headers = {
        {"Content-Length", std::to_string(body->size())},
        {"veskLogFolder", kLogFolderHeader},
        {"sessionKey", m_options.sessionKey},
        {"veskLogFileName", *m_zipfile},
        {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary},
    };
    request.body = std::move(*body);
    // Set before sending, so that a reply handled during send would not have its final state
    // overwritten by running.
    uploadLocalLogStateStateChange(kRunning);

    // The pending request does not keep the service alive; if it is gone, the answer is dropped.
    // The object must be owned by a shared_ptr, otherwise this pointer is empty and no answer
    // arrives.
    std::weak_ptr<TVBoxLogUploadService> weak = weak_from_this();
    platform::HttpClient& client = m_options.client ? *m_options.client : platform::HttpClient::shared();
    client.send(
        std::move(request),
        [weak](const platform::HttpResponse& response) {
            if (auto self = weak.lock()) {
                if (!response.body.empty()) {
                    self->connectionDidReceiveData(response.body);
                }
                self->connectionDidFinishLoading();
            }
        },
        [weak](const platform::HttpError& error) {
            if (auto self = weak.lock()) {
                self->connectionDidFailWithError(error);
            }
        });
    return true;
}

void TVBoxLogUploadService::connectionDidReceiveData(std::string_view bytes) {
    m_data.append(bytes);
    TC_FLOG << " connection local result:" << duv::LogExcerptOf(m_data);
}

void TVBoxLogUploadService::connectionDidFinishLoading() {
    TC_FLOG << " upload local result:" << duv::LogExcerptOf(m_data);
    // The form handler's whole reply is the verdict; its HTTP status says nothing.
    if (upperAscii(m_data) == kSuccessReply) {
        TC_FLOG << "upload local log Success";
        uploadLocalLogStateStateChange(kDone);
    } else {
        TC_FLOG << " upload local log Failed";
        uploadLocalLogStateStateChange(kFailed);
    }
    // The archive is deleted after failure as well as success, so another attempt has to call
    // getZipLogFilePath again before uploadLocalLog. The name itself is kept.
    removeZipfile();
}

void TVBoxLogUploadService::connectionDidFailWithError(const platform::HttpError& error) {
    TC_FLOG << " upload local log Failed: transport error " << error.code;
    uploadLocalLogStateStateChange(kFailed);
    removeZipfile();
}

void TVBoxLogUploadService::resetUploadLogState() {
    m_uploadLocalLogActionStateFlag = kIdle;
    m_uploadBoxLogActionStateFlag = kIdle;
}

void TVBoxLogUploadService::uploadLocalLogStateStateChange(long state) {
    // Stored before the call, so a listener that reads the flag inside its notification sees the
    // new state.
    m_uploadLocalLogActionStateFlag = state;
    if (auto listener = delegate()) {
        listener->uploadLogStateChangeNotify();
    }
}

void TVBoxLogUploadService::removeZipfile() {
    // The same name check as for writing keeps the deletion inside the log folder.
    if (!m_zipfile || !isPlainFileName(*m_zipfile)) {
        return;
    }
    const std::string path = getZipFileNamePath();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return;
    }
    // remove also returns false, without an error, when the file has vanished since the check
    // above; only a real error is logged.
    if (!fs::remove(path, ec) && ec) {
        TC_FLOG << "Error: " << ec.message();
    }
}
