// The keeper's thread (see keeper.h): the system's own threads on Windows, whose C++ library
// here has no std::thread, and the standard library's elsewhere.
#include "platform/audio/keeper.h"

#ifdef _WIN32
#include <windows.h>

namespace {

HANDLE thread = nullptr;
HANDLE stop_event = nullptr;
std::uint32_t (*keeper_pass)() = nullptr;

DWORD WINAPI keep(void *) {
    // Each timeout means no stop was asked, so `pass` runs again; the wait's length is what it
    // just returned, and a set event (or a failed wait) ends the thread.
    while (WaitForSingleObject(stop_event, keeper_pass()) == WAIT_TIMEOUT) {
    }
    return 0;
}

} // namespace

void keeper_start(std::uint32_t (*pass)()) {
    if (thread)
        return;
    keeper_pass = pass;
    // Manual reset, so once set the event stays signalled for the next wait.
    stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!stop_event)
        return;
    thread = CreateThread(nullptr, 0, keep, nullptr, 0, nullptr);
    // Without a thread the event is closed and cleared, so a later keeper_start can try again.
    if (!thread) {
        CloseHandle(stop_event);
        stop_event = nullptr;
    }
}

void keeper_stop() {
    if (!thread)
        return;
    SetEvent(stop_event);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop_event);
    thread = nullptr;
    stop_event = nullptr;
}

#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::thread thread;
std::mutex mutex;
std::condition_variable wake;
bool stopping = false; // under mutex

void keep(std::uint32_t (*pass)()) {
    std::unique_lock<std::mutex> hold(mutex);
    while (!stopping) {
        // The mutex is free while `pass` runs, so keeper_stop is not held up by a pass.
        hold.unlock();
        const std::chrono::milliseconds wait(pass());
        hold.lock();
        // The predicate catches a stop set while `pass` ran, so that notify is never lost.
        wake.wait_for(hold, wait, [] { return stopping; });
    }
}

} // namespace

void keeper_start(std::uint32_t (*pass)()) {
    if (thread.joinable())
        return;
    // Cleared so a keeper started after a stop runs.
    stopping = false;
    thread = std::thread(keep, pass);
}

void keeper_stop() {
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}
#endif
