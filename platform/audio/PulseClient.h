#pragma once
// The program's one client of the sound server: one libpulse context on one threaded main loop,
// shared by the device list, the device watch, the record lines and every capture stream. Every
// libpulse call on the context or its streams is made with the loop's lock held; libpulse runs its
// callbacks on the loop's thread with the lock held. A server that goes away takes the context
// with it; the next Connect makes a new one, and while anyone listens for server events a missing
// server is looked for every second. Never starts a server.
#include <chrono>
#include <functional>
#include <map>
#include <memory>

struct pa_context;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace platform::pulse {

class Client {
 public:
  // The shared client, made on first use; it lives while anyone holds it. Null when the
  // sound-server client library is missing.
  static std::shared_ptr<Client> Shared();

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  class Lock {
   public:
    explicit Lock(Client& client);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // The connected context, connecting first (again, after the server went) and waiting at most
  // `timeout`; null with the failing call's detail recorded. Lock held, not on the loop's thread.
  pa_context* Connect(std::chrono::milliseconds timeout);
  // Waits until `done` holds or `timeout` passed; whether it holds. Lock held, not on the loop's
  // thread; every callback that changes what `done` reads calls Signal.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void Signal();
  pa_mainloop_api* Api() const { return api_; }
  // The context while it is connected, else null; never connects. Lock held.
  pa_context* Ready() const { return ready_ ? context_ : nullptr; }

  // Runs `changed` on the loop's thread when a source, the server's defaults or a card change,
  // and when the server comes or goes. Lock held. Returns the id to stop listening with.
  int Listen(std::function<void()> changed);
  void Unlisten(int id);

 private:
  Client();
  void Start();  // a new context, connecting
  void Drop();   // the context goes
  void Retry();  // Start again in a second
  void Changed();
  static void OnState(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;  // owned: freed last
  pa_mainloop_api* api_ = nullptr;
  pa_context* context_ = nullptr;  // owned; connecting, connected or failed
  bool ready_ = false;             // context_ has been connected
  pa_time_event* retry_ = nullptr;
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
};

}  // namespace platform::pulse
