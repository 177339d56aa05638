/*
 * Uses a self-pipe. The handler writes the signal number as one byte to the pipe's write end, and
 * a socket notifier on the read end wakes the main loop. drain then emits received once per byte.
 * The write end sits in a global because a handler receives nothing but the signal number.
 */
#include "core/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {

namespace {
int g_writeEnd = -1;

void onSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // write may be called from a signal handler. Because the pipe is non-blocking, a full pipe
    // drops the byte instead of stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
}
} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent) {
    // If the pipe cannot be made, no handlers are installed and the descriptors stay -1, so the
    // watcher never emits.
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeEnd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls that the signal interrupted instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    // Handlers go back to the defaults before the write end is forgotten and closed, so a late
    // signal does not write to a closed descriptor.
    g_writeEnd = -1;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void SignalWatcher::drain() {
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, so several signals that arrive together each
    // emit once.
    while (::read(m_fds[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace quillet
