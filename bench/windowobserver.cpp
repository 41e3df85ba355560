// Observes a program's window on the X display from outside, so that the
// client and its baseline are measured alike and neither carries a hook:
//
//   window-observer first-frame <title> <program> [arguments...]
//     Starts the program and prints two numbers, the milliseconds from just
//     before the start until its top-level window titled <title> was mapped,
//     and until that window first showed drawn content; then ends the
//     program (SIGTERM). The program's standard output goes to standard
//     error. Exit status 1 when no frame came within 60 s, the window is not
//     on the screen, or the program ended first.
//   window-observer close <title>
//     Asks the mapped window titled <title> to close, as a window manager
//     does for the user's close button (WM_DELETE_WINDOW), and waits until
//     the window is unmapped. Exit status 1 when there is no such window or
//     it stays mapped for 5 s.
//
// Drawn content: Qt's windows have no background of their own, so a mapped
// window shows the screen beneath it until the program draws its first frame.
// The middle row of the window's area is read from the screen before the map
// and then every millisecond after it; the first change is the first frame.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FirstFrameLimitMs = 60000;
constexpr int CloseLimitMs = 5000;
constexpr int ProgramEndLimitMs = 5000;

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Reads that fail (a window gone meanwhile, a rectangle off the screen) are
// answered with empty results; the default handler would end the program.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

std::string titleOf(Display *display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                           &data) == Success
        && data) {
        std::string title(reinterpret_cast<char *>(data), count);
        XFree(data);
        if (type == utf8)
            return title;
    }
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return {};
}

// One row of the screen, clipped to it; empty when nothing of it is on the screen.
struct ScreenRow
{
    int x = 0;
    int y = 0;
    int width = 0;
};

ScreenRow middleRow(Display *display, int x, int y, int width, int height)
{
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    ScreenRow row;
    row.y = y + height / 2;
    row.x = x < 0 ? 0 : x;
    const int right = x + width > screenWidth ? screenWidth : x + width;
    row.width = row.y >= 0 && row.y < screenHeight && right > row.x ? right - row.x : 0;
    return row;
}

std::vector<unsigned long> pixelsOf(Display *display, const ScreenRow &row)
{
    std::vector<unsigned long> pixels;
    if (row.width <= 0)
        return pixels;
    XImage *image = XGetImage(display, DefaultRootWindow(display), row.x, row.y, unsigned(row.width), 1, AllPlanes,
                              ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(size_t(row.width));
    for (int i = 0; i < row.width; ++i)
        pixels.push_back(XGetPixel(image, i, 0));
    XDestroyImage(image);
    return pixels;
}

// A top-level window seen being created, and the screen beneath its middle
// row before it was mapped.
struct Candidate
{
    ScreenRow row;
    std::vector<unsigned long> beneath;
    bool mapped = false;
};

void placeCandidate(Display *display, Candidate &candidate, int x, int y, int width, int height)
{
    candidate.row = middleRow(display, x, y, width, height);
    candidate.beneath = pixelsOf(display, candidate.row);
}

bool waitForEvents(Display *display, int timeoutMs)
{
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    return poll(&descriptor, 1, timeoutMs) > 0;
}

void endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    const double limit = nowMs() + ProgramEndLimitMs;
    while (nowMs() < limit) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int firstFrame(Display *display, const std::string &title, char **command)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double started = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("window-observer: fork");
        return 1;
    }
    if (pid == 0) {
        // The figures are the only thing on standard output.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(command[0], command);
        std::fprintf(stderr, "window-observer: cannot start %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }

    std::map<Window, Candidate> candidates;
    const Candidate *target = nullptr;
    double mappedMs = 0;
    const double limit = started + FirstFrameLimitMs;
    while (nowMs() < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                const XCreateWindowEvent &created = event.xcreatewindow;
                placeCandidate(display, candidates[created.window], created.x, created.y, created.width,
                               created.height);
            } else if (event.type == ConfigureNotify && event.xconfigure.event == root) {
                const XConfigureEvent &moved = event.xconfigure;
                const auto found = candidates.find(moved.window);
                if (found != candidates.end() && !found->second.mapped)
                    placeCandidate(display, found->second, moved.x, moved.y, moved.width, moved.height);
            } else if (event.type == MapNotify && event.xmap.event == root) {
                const auto found = candidates.find(event.xmap.window);
                if (found == candidates.end())
                    continue;
                found->second.mapped = true;
                if (!target && titleOf(display, event.xmap.window) == title) {
                    target = &found->second;
                    mappedMs = nowMs() - started;
                    if (target->beneath.empty()) {
                        std::fprintf(stderr, "window-observer: the window \"%s\" is not on the screen\n",
                                     title.c_str());
                        endProgram(pid);
                        return 1;
                    }
                }
            } else if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
                const auto found = candidates.find(event.xdestroywindow.window);
                if (found != candidates.end() && &found->second != target)
                    candidates.erase(found);
            }
        }
        if (target) {
            const std::vector<unsigned long> now = pixelsOf(display, target->row);
            if (!now.empty() && now != target->beneath) {
                std::printf("%.1f %.1f\n", mappedMs, nowMs() - started);
                std::fflush(stdout);
                endProgram(pid);
                return 0;
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "window-observer: %s ended before its window \"%s\" showed a frame\n", command[0],
                         title.c_str());
            return 1;
        }
        waitForEvents(display, target ? 1 : 20);
    }
    std::fprintf(stderr, "window-observer: no frame of a window \"%s\" within %d ms\n", title.c_str(),
                 FirstFrameLimitMs);
    endProgram(pid);
    return 1;
}

Window findMappedWindow(Display *display, const std::string &title)
{
    Window rootReturn = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && titleOf(display, children[i]) == title)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

int closeWindow(Display *display, const std::string &title)
{
    const Window window = findMappedWindow(display, title);
    if (window == None) {
        std::fprintf(stderr, "window-observer: no mapped window \"%s\"\n", title.c_str());
        return 1;
    }
    XSelectInput(display, window, StructureNotifyMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &request);
    XFlush(display);

    const double limit = nowMs() + CloseLimitMs;
    while (nowMs() < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if ((event.type == UnmapNotify && event.xunmap.window == window)
                || (event.type == DestroyNotify && event.xdestroywindow.window == window))
                return 0;
        }
        waitForEvents(display, 20);
    }
    std::fprintf(stderr, "window-observer: the window \"%s\" is still mapped %d ms after the close request\n",
                 title.c_str(), CloseLimitMs);
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: window-observer first-frame <title> <program> [arguments...]\n"
                         "       window-observer close <title>\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "first-frame" && argc >= 4) || (mode == "close" && argc == 3)))
        return usage();
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window-observer: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    // The observed program does not inherit the connection.
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    XSetErrorHandler(ignoreXError);
    const int status = mode == "close" ? closeWindow(display, argv[2]) : firstFrame(display, argv[2], argv + 3);
    XCloseDisplay(display);
    return status;
}
