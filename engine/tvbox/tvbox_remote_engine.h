#pragma once

namespace tvboxremote {

// The box link as the remote-control model drives it. Results: 0 success, -1 failure;
// 0 from ToTVBoxCommand only means the text was queued for the box. Called on the main
// thread; observers are called on the main thread too, never from inside one of these calls.
class TVBoxRemoteEngine {
 public:
  // Receives the engine's events. Texts are NUL-terminated UTF-8, valid only during the call.
  class Observer {
   public:
    // Find answered: error 0 with the relay's text, or -1 with an empty text.
    virtual void OnFindTVBoxResult(int error, const char* text) = 0;
    // Connect answered: 0, or the error or the box's refusal code.
    virtual void OnConnectTVBoxResult(int error) = 0;
    // The link failed; reconnecting when the engine is trying again by itself.
    virtual void OnError(int error, bool reconnecting) = 0;
    // A JSON command text from the box.
    virtual void OnTVBoxCommand(const char* text) = 0;
    // A pan-tilt text from the box.
    virtual void OnPanTiltCommand(const char* text) = 0;
    virtual ~Observer() = default;
  };

  virtual int Init() = 0;
  virtual int Uninit() = 0;
  virtual int AddObserver(Observer* observer) = 0;
  virtual int RemoveObserver(Observer* observer) = 0;
  virtual int FindTVBox(const char* serial) = 0;
  virtual int ConnectTVBox(const char* serial) = 0;
  virtual int DisconnectTVBox() = 0;
  virtual int ToTVBoxCommand(const char* command) = 0;
  virtual int ToPanTiltCommand(const char* command) = 0;
  virtual int Reserved() = 0;
  virtual int SetRelayServers(const char* servers) = 0;
  virtual ~TVBoxRemoteEngine() = default;
};

// The process's one engine, reference counted: the first creation makes it (and sets up
// logging), each creation adds a reference.
TVBoxRemoteEngine* CreateTVBoxRemoteEngine();
// Gives one reference back and clears the caller's pointer; false, with nothing changed,
// for a pointer that is not the process's engine.
bool ReleaseTVBoxRemoteEngine(TVBoxRemoteEngine*& engine);

}  // namespace tvboxremote
