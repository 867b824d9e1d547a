// qf-x11: small X11 probes and synthetic input for the real-window tests under a virtual display.
//   qf-x11 popups              number of mapped popup-menu windows on the screen
//   qf-x11 key NAME            presses and releases the key with that keysym name (Escape, Return, …)
//   qf-x11 click X Y           moves the pointer to the screen point and clicks the first button
//   qf-x11 close TITLE         asks the window with that title to close, as a window manager does
//   qf-x11 min-size TITLE      prints the window's minimum size hint as "W H" (nothing when unset)
//   qf-x11 grabbed             prints 1 while another client holds the keyboard grab (a menu), else 0
//   qf-x11 shown TITLE         exits 0 when a window with that title is shown, 1 otherwise
//   qf-x11 focus TITLE         raises that window and gives it the keyboard focus

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string window_title(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(
            display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &rest, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// The shown window with that title (the program's hidden group leader carries the title too).
Window find_titled(Display* display, Window under, std::string const& title)
{
    XWindowAttributes attributes;
    if (window_title(display, under) == title && XGetWindowAttributes(display, under, &attributes)
        && attributes.map_state == IsViewable)
        return under;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find_titled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

bool is_popup_menu(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom popup = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    Atom dropdown = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    bool menu = false;
    if (XGetWindowProperty(
            display, window, property, 0, 16, False, XA_ATOM, &type, &format, &count, &rest, &data)
            == Success
        && data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            menu = menu || atoms[i] == popup || atoms[i] == dropdown;
        XFree(data);
    }
    return menu;
}

int popups(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int shown = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.override_redirect && is_popup_menu(display, children[i]))
            ++shown;
    }
    if (children)
        XFree(children);
    std::printf("%d\n", shown);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display || argc < 2) {
        std::fputs("usage: qf-x11 popups | grabbed | key NAME | click X Y | close|min-size|shown|focus TITLE "
                   "(needs a "
                   "display)\n",
            stderr);
        return 2;
    }
    std::string command = argv[1];
    int status = 0;
    if (command == "popups") {
        status = popups(display);
    } else if (command == "grabbed") {
        // A grab of our own fails while another client holds one; one that succeeds is let go at once.
        int got = XGrabKeyboard(
            display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (got == GrabSuccess)
            XUngrabKeyboard(display, CurrentTime);
        std::printf("%d\n", got == AlreadyGrabbed ? 1 : 0);
    } else if (command == "key" && argc == 3) {
        KeySym symbol = XStringToKeysym(argv[2]);
        KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (!code) {
            std::fprintf(stderr, "qf-x11: unknown key %s\n", argv[2]);
            status = 2;
        } else {
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 20);
        }
    } else if (command == "click" && argc == 4) {
        XTestFakeMotionEvent(display, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        XTestFakeButtonEvent(display, 1, True, 30);
        XTestFakeButtonEvent(display, 1, False, 30);
    } else if ((command == "close" || command == "min-size" || command == "shown" || command == "focus")
        && argc == 3) {
        Window window = find_titled(display, DefaultRootWindow(display), argv[2]);
        if (!window) {
            if (command != "shown")
                std::fprintf(stderr, "qf-x11: no window titled %s\n", argv[2]);
            status = 1;
        } else if (command == "shown") {
            status = 0;
        } else if (command == "focus") {
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        } else if (command == "close") {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
        } else {
            XSizeHints hints {};
            long supplied = 0;
            if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize))
                std::printf("%d %d\n", hints.min_width, hints.min_height);
        }
    } else {
        std::fputs("qf-x11: unknown command\n", stderr);
        status = 2;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
