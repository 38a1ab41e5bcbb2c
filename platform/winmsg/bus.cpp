// The bus of one process: its windows, the queues of the threads that own them, the listener
// that takes requests from other processes, and the client side of every request.
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/winmsg/endpoint.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winmsg/wire.h"

namespace vexa::winmsg {
namespace {

using endpoint::Clock;
using endpoint::Fd;

// Requests other than sendMessage are answered by the peer's listener at once; this only
// guards against a peer that stopped answering.
constexpr auto kListenerPatience = std::chrono::milliseconds(5000);
// How long the listener keeps a connection that has not sent its request.
constexpr auto kClientPatience = std::chrono::milliseconds(2000);

// An id packs the owning process's pid into the high 32 bits and a per-process serial into the low
// 32: pid 1234 with serial 5 gives (1234 << 32) | 5, which pidOf and serialOf split back, so any
// process can address a window knowing only its id.
WindowId makeId(pid_t pid, uint32_t serial) {
    return (uint64_t(uint32_t(pid)) << 32) | serial;
}
pid_t pidOf(WindowId window) {
    return static_cast<pid_t>(window >> 32);
}
uint32_t serialOf(WindowId window) {
    return static_cast<uint32_t>(window);
}

using Completion = std::function<void(const wire::Reply&)>;

// A message waiting for a window of this process; `complete` stays null for posted, shown and
// activated messages, whose senders were answered when the item was queued.
struct Item {
    uint32_t serial = 0;
    Message message;
    Completion complete;  // set for sent messages: answers the waiting sender
};

// The messages waiting for the windows of one thread, with an eventfd that signals them.
class Queue : public std::enable_shared_from_this<Queue> {
  public:
    // Non-blocking, so clearSignal returns at once when nothing is pending; the counter only says
    // that items wait, the deque holds them.
    Queue() : event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    int fd() const { return event_.get(); }

    void push(Item item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        // The item is stored before the eventfd is written, so a thread woken by the signal finds
        // it.
        signal();
    }
    // The first waiting item, or with `sentOnly` the first sent one.
    std::optional<Item> pop(bool sentOnly) {
        std::lock_guard lock(mutex_);
        // With sentOnly, posted items are passed over but stay in place and in order, for a thread
        // that may answer only sent messages while it waits on its own send.
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& i) { return !sentOnly || i.complete; });
        if (it == items_.end()) return std::nullopt;
        Item item = std::move(*it);
        items_.erase(it);
        return item;
    }
    // Resets the counter; runQueue calls this before draining, so an item pushed during the drain
    // signals again and wakes the next poll.
    void clearSignal() {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(event_.get(), &count, sizeof count);
    }

    void startWorker();
    void stopWorker() {
        // Set before the signal, so the woken worker sees it and leaves its loop; join then waits
        // for the worker's final drain.
        stopping_ = true;
        signal();
        if (worker_.joinable()) worker_.join();
    }

  private:
    void signal() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(event_.get(), &one, sizeof one);
    }

    Fd event_;
    std::mutex mutex_;
    std::deque<Item> items_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
};

// The queue whose items this thread runs: created by callerQueue for threads that register Caller
// windows or wait for pending messages, or set by a worker to its own queue. runQueue and
// sendMessage look only here.
thread_local std::shared_ptr<Queue> threadQueue;

std::shared_ptr<Queue> callerQueue() {
    // Created once per thread, so every Caller window registered on a thread shares one queue and
    // one pendingFd.
    if (!threadQueue) threadQueue = std::make_shared<Queue>();
    return threadQueue;
}

int runQueue(bool sentOnly);
// Passed to receivePacket as the callback that answers sent messages while a send waits.
void runSentMessages() {
    runQueue(true);
}

void Queue::startWorker() {
    // The worker holds a shared_ptr to its queue, keeping the queue alive after its window has
    // left the bus.
    worker_ = std::thread([self = shared_from_this()] {
        threadQueue = self;
        pollfd pfd{self->fd(), POLLIN, 0};
        while (!self->stopping_) {
            // No timeout: only a push or stopWorker wakes the thread.
            if (poll(&pfd, 1, -1) > 0) runQueue(false);
        }
        // Leftover sent messages find no handler, since destroyWindow removes the window before
        // stopping the worker, so their senders get kErrorInvalidWindowHandle rather than waiting
        // on.
        runQueue(false);  // answers what is left: its windows are gone
        threadQueue.reset();
    });
}

// The bus's record of a window of this process; every field is read and changed under Bus::mutex_,
// and `queue` may be shared with other windows of the same thread.
struct Window {
    std::string className;
    std::string caption;
    WindowState state;
    std::shared_ptr<const Handler> handler;
    std::shared_ptr<Queue> queue;
    bool ownThread = false;
};

struct ShowEffect {
    ShowCommand command;
    std::optional<Placement> placement;
    std::optional<bool> visible;
};
// An empty optional leaves that field as it was: kSwMinimize changes only the placement, kSwShow
// only the visibility.
constexpr ShowEffect kShowEffects[] = {
    {kSwHide, std::nullopt, false},
    {kSwShowNormal, Placement::Normal, true},
    {kSwShowMinimized, Placement::Minimized, true},
    {kSwMaximize, Placement::Maximized, true},
    {kSwShow, std::nullopt, true},
    {kSwMinimize, Placement::Minimized, std::nullopt},
    {kSwRestore, Placement::Normal, true},
};

// False for a command not in the table, with the state untouched.
bool applyShow(int32_t command, WindowState* state) {
    for (const auto& e : kShowEffects) {
        if (e.command != command) continue;
        if (e.placement) state->placement = *e.placement;
        if (e.visible) state->visible = *e.visible;
        return true;
    }
    return false;
}

// Answers requests that need no handler run: errors, and the immediate success of posted, shown
// and activated messages.
void reply(int fd, uint32_t error, int32_t result = 0) {
    endpoint::sendPacket(fd, wire::encode(wire::Reply{error, result}));
}

class Bus {
  public:
    // Never destroyed: window handlers of other threads may still reach it while the process
    // ends. Its listening thread is joined at exit.
    static Bus& get() {
        static Bus* bus = new Bus;
        return *bus;
    }

    uint32_t ensureListening();
    WindowId add(Window window) {
        std::lock_guard lock(mutex_);
        // Serials start at 1 and only grow, so a destroyed window's serial is not given out again
        // until the counter wraps.
        uint32_t serial = nextSerial_++;
        windows_.emplace(serial, std::move(window));
        return makeId(getpid(), serial);
    }
    std::optional<Window> remove(uint32_t serial) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(serial);
        if (it == windows_.end()) return std::nullopt;
        Window window = std::move(it->second);
        windows_.erase(it);
        return window;
    }
    // Runs `change` on a window of this process under the lock; false when there is none.
    bool update(uint32_t serial, const std::function<void(Window&)>& change) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(serial);
        if (it == windows_.end()) return false;
        change(it->second);
        return true;
    }
    std::shared_ptr<const Handler> handlerOf(uint32_t serial, const Queue* requiredQueue) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(serial);
        if (it == windows_.end()) return nullptr;
        // With requiredQueue, a window served by another queue gives no handler; sendMessage uses
        // this to call directly only when the handler would run on the calling thread anyway.
        if (requiredQueue && it->second.queue.get() != requiredQueue) return nullptr;
        // A shared_ptr copy keeps the handler alive while it runs outside the lock, even if the
        // window is removed meanwhile.
        return it->second.handler;
    }

  private:
    void listenLoop();
    void acceptClient(std::vector<std::pair<Fd, Clock::time_point>>* clients);
    void handle(Fd client, const wire::Request& request);
    std::vector<wire::ListEntry> entries();

    std::mutex mutex_;
    std::map<uint32_t, Window> windows_;
    uint32_t nextSerial_ = 1;

    // At the process's end, in the process that listens: the listening thread is woken,
    // joined, and the endpoint's file removed.
    void stopListening();
    // Wakes and joins the listening thread and closes the listener (under listenMutex_).
    void endListening();

    // Guards the listener fields separately from mutex_, so window changes never wait for the
    // listener to start or stop.
    std::mutex listenMutex_;
    Fd listener_;
    Fd stopEvent_;  // an eventfd that ends the listening loop
    pid_t listeningPid_ = 0;
    std::thread listenThread_;
};

// Listening goes on while the endpoint's file is where other processes look for it; when the
// file is gone (its folder was cleaned, or the system root changed) the listener starts again.
uint32_t Bus::ensureListening() {
    std::lock_guard lock(listenMutex_);
    // A forked child inherits listener_ but finds no socket file under its own pid, so it starts a
    // listener of its own.
    if (listener_ && std::filesystem::exists(endpoint::socketPath(getpid()))) return kErrorSuccess;
    endListening();
    // Made before listening, so an error here leaves listener_ closed and no thread started.
    Fd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) return kErrorTooManyOpenFiles;
    if (uint32_t error = endpoint::listenHere(&listener_)) return error;
    stopEvent_ = std::move(stop);
    listenThread_ = std::thread([this] { listenLoop(); });
    // Registered once per pid: on the first listen, and again in a forked child, whose
    // listeningPid_ still holds the parent's pid.
    if (listeningPid_ != getpid()) atexit([] { Bus::get().stopListening(); });
    listeningPid_ = getpid();
    return kErrorSuccess;
}

void Bus::stopListening() {
    std::lock_guard lock(listenMutex_);
    // A forked child inherits the object but not the thread.
    if (getpid() != listeningPid_) return;
    const auto socketFile = endpoint::socketPath(listeningPid_);
    endListening();
    // Removed after the listener has closed, so the file exists only while the socket could take
    // connections.
    unlink(socketFile.c_str());
}

void Bus::endListening() {
    const uint64_t one = 1;
    // Joins only the thread this process started, and only when the stop signal could be written.
    if (listenThread_.joinable() && listeningPid_ == getpid() &&
        write(stopEvent_.get(), &one, sizeof one) == sizeof one) {
        listenThread_.join();
    }
    // In a forked child the thread is the parent's: its handle is left alone, never joined.
    if (listenThread_.joinable()) new std::thread(std::move(listenThread_));
    listener_ = Fd();
    stopEvent_ = Fd();
}

void Bus::listenLoop() {
    std::vector<std::pair<Fd, Clock::time_point>> clients;
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt each pass: slot 0 is the listener, slot 1 the stop event, then one slot per
        // client in the order of `clients`, which the index i + 2 below relies on.
        fds.assign({pollfd{listener_.get(), POLLIN, 0}, pollfd{stopEvent_.get(), POLLIN, 0}});
        for (const auto& c : clients) fds.push_back({c.first.get(), POLLIN, 0});
        // The 500 ms timeout lets idle clients be checked against kClientPatience even when
        // nothing arrives.
        poll(fds.data(), fds.size(), 500);
        // Checked first; connections still pending close with their Fds as the function returns.
        if (fds[1].revents & POLLIN) return;
        std::vector<std::pair<Fd, Clock::time_point>> waiting;
        for (size_t i = 0; i < clients.size(); ++i) {
            Fd& fd = clients[i].first;
            // Any event, a hang-up included, leads to one read; a connection without a decodable
            // request is not kept in `waiting` and closes when `clients` is replaced.
            if (fds[i + 2].revents != 0) {
                // A request that does not decode is dropped with its connection.
                auto packet = endpoint::readPacket(fd.get());
                auto request =
                    packet ? wire::decodeRequest(packet->data(), packet->size()) : std::nullopt;
                if (request) handle(std::move(fd), *request);
            } else if (Clock::now() - clients[i].second < kClientPatience) {
                waiting.push_back(std::move(clients[i]));
            }
        }
        clients = std::move(waiting);
        // Accepted after the loop, whose indices cover only the clients that were polled; the new
        // client is first polled on the next pass.
        if (fds[0].revents & POLLIN) acceptClient(&clients);
    }
}

// Takes a connection from a process of this user; others are refused.
void Bus::acceptClient(std::vector<std::pair<Fd, Clock::time_point>>* clients) {
    Fd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the uid of the connecting process; for another user, returning closes the
    // connection as fd goes out of scope.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != getuid()) {
        return;
    }
    clients->emplace_back(std::move(fd), Clock::now());
}

std::vector<wire::ListEntry> Bus::entries() {
    std::lock_guard lock(mutex_);
    std::vector<wire::ListEntry> list;
    for (const auto& [serial, w] : windows_) {
        // Entries carry only the serial; the asking process rebuilds full ids with the pid it
        // connected to.
        list.push_back({serial, w.state, w.className, w.caption});
    }
    return list;
}

void Bus::handle(Fd client, const wire::Request& request) {
    if (request.kind == wire::Kind::List) {
        endpoint::sendPacket(client.get(), wire::encode(entries()));
        return;
    }
    Item item{request.window, request.message, nullptr};
    // Show becomes kWmShowWindow with the command in wParam, Activate becomes kWmActivate with
    // kWaActive; Post and Send keep the caller's message.
    if (request.kind == wire::Kind::Show) item.message = {kWmShowWindow, request.message.wParam};
    if (request.kind == wire::Kind::Activate) item.message = {kWmActivate, kWaActive};
    std::shared_ptr<Queue> queue;
    bool valid = true;
    // A Show changes the stored state here, under the bus lock and before the window's thread sees
    // the message, so a later windowInfo already reports it.
    bool known = update(request.window, [&](Window& w) {
        queue = w.queue;
        if (request.kind == wire::Kind::Show) valid = applyShow(request.message.wParam, &w.state);
    });
    // Unknown windows and unknown show commands are answered at once and nothing is queued.
    if (!known) return reply(client.get(), kErrorInvalidWindowHandle);
    if (!valid) return reply(client.get(), kErrorInvalidParameter);
    // A Send keeps its connection open inside the completion, which replies once the handler has
    // run on the window's thread; other kinds are acknowledged before their handler runs.
    if (request.kind == wire::Kind::Send) {
        auto sender = std::make_shared<Fd>(std::move(client));
        item.complete = [sender](const wire::Reply& r) {
            endpoint::sendPacket(sender->get(), wire::encode(r));
        };
    } else {
        reply(client.get(), kErrorSuccess);
    }
    // `queue` was copied under the lock, so it is still valid if the window is destroyed
    // meanwhile.
    queue->push(std::move(item));
}

int runQueue(bool sentOnly) {
    // A thread without a queue has nothing to run.
    if (!threadQueue) return 0;
    std::shared_ptr<Queue> queue = threadQueue;
    queue->clearSignal();
    int count = 0;
    while (auto item = queue->pop(sentOnly)) {
        ++count;
        // Looked up per item, so a window destroyed after its message was queued answers a waiting
        // sender with kErrorInvalidWindowHandle; such items still count.
        auto handler = Bus::get().handlerOf(item->serial, nullptr);
        wire::Reply answer{kErrorInvalidWindowHandle, 0};
        if (handler)
            answer = {kErrorSuccess, (*handler)(makeId(getpid(), item->serial), item->message)};
        if (item->complete) item->complete(answer);
    }
    return count;
}

// One request to a window's process and its reply packet.
std::optional<wire::Bytes> exchange(pid_t pid, const wire::Request& request,
                                    std::optional<Clock::time_point> deadline, uint32_t* error) {
    Fd fd = endpoint::connectTo(pid);
    if (!fd) {
        *error = kErrorInvalidWindowHandle;
        return std::nullopt;
    }
    if (!endpoint::sendPacket(fd.get(), wire::encode(request))) {
        *error = kErrorConnectionAborted;
        return std::nullopt;
    }
    // A sender keeps answering messages sent to its own windows while it waits.
    int ownQueue = request.kind == wire::Kind::Send && threadQueue ? threadQueue->fd() : -1;
    bool timedOut = false;
    auto packet =
        endpoint::receivePacket(fd.get(), deadline, ownQueue, &runSentMessages, &timedOut);
    if (!packet) *error = timedOut ? kErrorTimeout : kErrorConnectionAborted;
    return packet;
}

SendResult request(WindowId window, wire::Kind kind, const Message& message,
                   std::optional<Clock::time_point> deadline) {
    const auto* text = std::get_if<std::string>(&message.lParam);
    // Text over kMaxTextBytes is refused before connecting; other kinds of lParam are not
    // size-checked here.
    if (text && text->size() > kMaxTextBytes) return {kErrorInvalidParameter, 0};
    SendResult result;
    auto packet =
        exchange(pidOf(window), {kind, serialOf(window), message}, deadline, &result.error);
    if (!packet) return result;
    auto decoded = wire::decodeReply(packet->data(), packet->size());
    // A reply that does not decode is reported like a lost connection.
    if (!decoded) return {kErrorConnectionAborted, 0};
    return {decoded->error, decoded->result};
}

std::vector<wire::ListEntry> windowsOf(pid_t pid) {
    uint32_t error = kErrorSuccess;
    auto packet =
        exchange(pid, {wire::Kind::List, 0, {}}, Clock::now() + kListenerPatience, &error);
    if (!packet) return {};
    // Any failure, of connection or decoding, gives an empty list, the same as a process without
    // windows.
    return wire::decodeList(packet->data(), packet->size())
        .value_or(std::vector<wire::ListEntry>{});
}

WindowInfo toInfo(pid_t pid, wire::ListEntry entry) {
    return {makeId(pid, entry.serial), std::move(entry.className), std::move(entry.caption),
            entry.state};
}

}  // namespace

WindowId registerWindow(const std::string& className, const std::string& caption, Handler handler,
                        Dispatch dispatch, uint32_t* error) {
    uint32_t status = kErrorSuccess;
    if (className.size() > kMaxNameBytes || caption.size() > kMaxNameBytes || !handler) {
        status = kErrorInvalidParameter;
    } else {
        // Every registration checks that this process's listener runs and its file exists,
        // restarting it when needed, before the window is added.
        status = Bus::get().ensureListening();
    }
    if (error) *error = status;
    if (status != kErrorSuccess) return 0;
    Window window{className, caption,
                  {},        std::make_shared<const Handler>(std::move(handler)),
                  nullptr,   dispatch == Dispatch::OwnThread};
    // An OwnThread window gets a new queue and worker thread; a Caller window shares its
    // registering thread's queue and runs only when that thread calls processPending or waits in a
    // send.
    if (window.ownThread) {
        window.queue = std::make_shared<Queue>();
        window.queue->startWorker();
    } else {
        window.queue = callerQueue();
    }
    // Added only once its queue exists, so the listener never finds the window without one.
    return Bus::get().add(std::move(window));
}

void destroyWindow(WindowId window) {
    // Windows of other processes are left alone.
    if (pidOf(window) != getpid()) return;
    auto removed = Bus::get().remove(serialOf(window));
    // A Caller window's shared queue keeps running for the thread's other windows.
    if (removed && removed->ownThread) removed->queue->stopWorker();
}

bool setCaption(WindowId window, const std::string& caption) {
    if (pidOf(window) != getpid() || caption.size() > kMaxNameBytes) return false;
    return Bus::get().update(serialOf(window), [&](Window& w) { w.caption = caption; });
}

bool setWindowState(WindowId window, WindowState state) {
    if (pidOf(window) != getpid()) return false;
    return Bus::get().update(serialOf(window), [&](Window& w) { w.state = state; });
}

int processPending() {
    return runQueue(false);
}

int pendingFd() {
    return callerQueue()->fd();
}

std::vector<WindowInfo> enumWindows() {
    auto pids = endpoint::endpointPids();
    // Sorting by pid, with each process listing its windows in serial order, makes repeated
    // enumerations come out in the same order.
    std::sort(pids.begin(), pids.end());
    std::vector<WindowInfo> windows;
    for (pid_t pid : pids) {
        for (auto& entry : windowsOf(pid)) windows.push_back(toInfo(pid, std::move(entry)));
    }
    return windows;
}

WindowId findWindow(const char* className, const char* caption) {
    for (const auto& w : enumWindows()) {
        // A null className or caption matches anything; the class is compared ignoring ASCII case,
        // the caption exactly.
        if (className && strcasecmp(className, w.className.c_str()) != 0) continue;
        if (caption && w.caption != caption) continue;
        return w.id;
    }
    return 0;
}

std::optional<WindowInfo> windowInfo(WindowId window) {
    // Asked of the owning process even for this process's own windows, through its listener like
    // any other request.
    for (auto& entry : windowsOf(pidOf(window))) {
        if (entry.serial == serialOf(window)) return toInfo(pidOf(window), std::move(entry));
    }
    return std::nullopt;
}

SendResult sendMessage(WindowId window, const Message& message, uint32_t timeoutMs) {
    // A direct call is made only for a window of this process served by the calling thread's
    // queue; an OwnThread window of this process goes through the listener and the wait below.
    if (pidOf(window) == getpid() && threadQueue) {
        if (auto handler = Bus::get().handlerOf(serialOf(window), threadQueue.get())) {
            return {kErrorSuccess, (*handler)(window, message)};
        }
    }
    std::optional<Clock::time_point> deadline;
    if (timeoutMs != kInfinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return request(window, wire::Kind::Send, message, deadline);
}

uint32_t postMessage(WindowId window, const Message& message) {
    // Waits at most kListenerPatience for the listener's acknowledgement, not for the handler.
    return request(window, wire::Kind::Post, message, Clock::now() + kListenerPatience).error;
}

uint32_t showWindow(WindowId window, ShowCommand command) {
    WindowState probe;
    // Checked against a scratch state, so an unknown command fails without a round trip; the
    // owning listener applies it to the real state.
    if (!applyShow(command, &probe)) return kErrorInvalidParameter;
    Message message{kWmShowWindow, command};
    return request(window, wire::Kind::Show, message, Clock::now() + kListenerPatience).error;
}

uint32_t setForegroundWindow(WindowId window) {
    // The empty message is replaced by kWmActivate in the owning listener.
    return request(window, wire::Kind::Activate, {}, Clock::now() + kListenerPatience).error;
}

}  // namespace vexa::winmsg
