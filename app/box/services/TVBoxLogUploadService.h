#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/http_client.h"

namespace platform {
class SettingsStore;
}

class TBSettingService;

// The listener of the phone-log upload (the box settings screen).
class LogUploadDelegate {
public:
    virtual ~LogUploadDelegate() = default;
    virtual void uploadLogStateChangeNotify() {}
};

// The log-upload action of the box settings screen: asks the box to upload its own log
// (through the settings service) and uploads the phone's ".txt" log files itself, zipped
// into one archive and posted as a multipart form to the service's log form handler.
// Each upload has a state: 0 idle, 1 running, 2 done, 3 failed.
// Main thread only: the screen calls it there and the HTTP client answers there.
class TVBoxLogUploadService : public std::enable_shared_from_this<TVBoxLogUploadService> {
public:
    enum State : long { kIdle = 0, kRunning = 1, kDone = 2, kFailed = 3 };

    // Where the logs are, where they go and with which access value.
    struct Options {
        std::string logFolder;   // the log files; the archive is written there too
        std::string uploadUrl;   // the form handler, query included
        std::string sessionKey;  // the form handler's access value; never logged
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};   // of silence
        // The whole upload: a zip of a few megabytes on a slow mobile link takes minutes.
        std::chrono::milliseconds deadline{std::chrono::minutes(5)};
        platform::HttpClient* client = nullptr;  // the shared client when null
    };

    // Settings that replace the built-in upload target and access value (an environment
    // variable stands in for an unset base URL).
    static constexpr const char* kBaseUrlSetting = "logUploadBaseURL";
    static constexpr const char* kBaseUrlEnvironment = "TVBOX_LOG_UPLOAD_BASE_URL";
    static constexpr const char* kSessionKeySetting = "logUploadSessionKey";
    static constexpr const char* kDefaultBaseUrl = "http://meeting.tvbox-online.example";
    static constexpr const char* kDefaultSessionKey = "TVBOXPHONELOGFORMACCESS";
    static constexpr const char* kFormPath = "/log/formhandle.php?wqz_p=c";
    static constexpr const char* kLogFolderHeader = "BrivaneBox";
    static constexpr const char* kSuccessReply = "MOVE_FILE_SUCCESS";
    // The boundary of the form; each delimiter line puts "--" before it.
    static constexpr const char* kBoundary = "---------------------------7db4452f0e0e";

    static std::shared_ptr<TVBoxLogUploadService> sharedInstance();
    // The application's options: the logger's folder, the target and key from the settings.
    static Options defaultOptions(const platform::SettingsStore& store);

    explicit TVBoxLogUploadService(Options options);

    // Box log, through the settings service (the shared one unless another is set).
    bool queryRecentUploadBoxLog();
    bool uploadBoxLog();
    void setSettingService(std::weak_ptr<TBSettingService> service) { m_settingService = std::move(service); }

    // Phone log.
    void createZipFileName();
    // Makes the archive (or finds it on disk) and returns its path; empty when there is no
    // archive name or the archive could not be written.
    std::string getZipLogFilePath();
    // True when the request went out; refused while an upload is running.
    bool uploadLocalLog();
    void resetUploadLogState();
    void uploadLocalLogStateStateChange(long state);
    void removeZipfile();
    // The multipart body; nullopt when the archive cannot be read.
    std::optional<std::string> getData() const;

    const std::optional<std::string>& getZipFileName() const { return m_zipfile; }
    std::string getZipFileNamePath() const;
    static std::string getLocalPath();
    std::string getLogPath() const { return m_options.logFolder; }
    static bool isLogFile(std::string_view name);
    // The local time as "yyyy_MM_dd_HH_mm_ss"; the argument is not used.
    static std::string getDataStringWithFormat(std::string_view format);

    // The reply of the form handler, as it arrives.
    void connectionDidReceiveData(std::string_view bytes);
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const platform::HttpError& error);

    const std::optional<std::string>& zipfile() const { return m_zipfile; }
    void setZipfile(std::optional<std::string> name) { m_zipfile = std::move(name); }
    const std::string& data() const { return m_data; }
    long uploadLocalLogActionStateFlag() const { return m_uploadLocalLogActionStateFlag; }
    long uploadBoxLogActionStateFlag() const { return m_uploadBoxLogActionStateFlag; }
    void setUploadBoxLogActionStateFlag(long state) { m_uploadBoxLogActionStateFlag = state; }
    std::shared_ptr<LogUploadDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<LogUploadDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    std::shared_ptr<TBSettingService> settingService() const;
    bool writeArchive(const std::string& path) const;

    Options m_options;
    std::optional<std::string> m_zipfile;
    std::string m_data;
    long m_uploadLocalLogActionStateFlag = kIdle;
    long m_uploadBoxLogActionStateFlag = kIdle;
    std::weak_ptr<LogUploadDelegate> m_delegate;
    std::weak_ptr<TBSettingService> m_settingService;
};
