#include "KeepAwake.h"

#include "Settings.h"

#include <utility>

#if JUCE_MAC
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>
#include <objc/message.h>
#include <objc/runtime.h>
#elif JUCE_LINUX
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_MAC
// NSActivityUserInitiatedAllowingIdleSystemSleep: no App Nap, no timer coalescing; idle sleep
// is the power assertion's.
constexpr unsigned long long userInitiatedActivity = 0x00FFFFFFULL & ~(1ULL << 20);

id processInfo()
{
    return ((id (*) (id, SEL))objc_msgSend) ((id)objc_getClass ("NSProcessInfo"), sel_registerName ("processInfo"));
}
#elif JUCE_LINUX
/** logind's idle inhibitor, or -1 where there is no system bus or no logind (a container, a
    system without systemd). The call waits at most two seconds. */
int takeIdleInhibitor()
{
    // A system without a system bus has none later either: asked once.
    static bool noSystemBus = false;
    sd_bus* bus = nullptr;
    if (noSystemBus || (noSystemBus = sd_bus_open_system (&bus) < 0))
        return -1;
    sd_bus_set_method_call_timeout (bus, 2000000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (sd_bus_call_method (bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "Inhibit", &error, &reply, "ssss", "idle", "solVarine Installer",
                            "Installing the solVarine library", "block") >= 0)
    {
        int received = -1;
        if (sd_bus_message_read (reply, "h", &received) >= 0)
            fd = fcntl (received, F_DUPFD_CLOEXEC, 3); // the message owns the one it carries
    }
    sd_bus_message_unref (reply);
    sd_bus_error_free (&error);
    sd_bus_flush_close_unref (bus);
    return fd;
}
#endif
} // namespace

void KeepAwake::holdWhile (bool going)
{
    if (going == held)
        return;
    held = going;
#if JUCE_MAC
    if (going)
    {
        IOPMAssertionID made = 0;
        if (IOPMAssertionCreateWithName (kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn,
                                         CFSTR ("Installing the solVarine library"), &made) == kIOReturnSuccess)
            assertion = made;
        const id reason = (id)CFSTR ("Installing the solVarine library");
        activity = ((id (*) (id, SEL, unsigned long long, id))objc_msgSend) (
            processInfo(), sel_registerName ("beginActivityWithOptions:reason:"), userInitiatedActivity, reason);
        if (activity != nullptr)
            ((id (*) (id, SEL))objc_msgSend) ((id)activity, sel_registerName ("retain"));
    }
    else
    {
        if (assertion != 0)
            IOPMAssertionRelease (std::exchange (assertion, 0));
        if (activity != nullptr)
        {
            ((void (*) (id, SEL, id))objc_msgSend) (processInfo(), sel_registerName ("endActivity:"), (id)activity);
            ((void (*) (id, SEL))objc_msgSend) ((id)std::exchange (activity, nullptr), sel_registerName ("release"));
        }
    }
#elif JUCE_LINUX
    if (going)
        inhibitor = takeIdleInhibitor();
    else if (inhibitor >= 0)
        ::close (std::exchange (inhibitor, -1));
#endif
    if (settings().keepAwakeChanged)
        settings().keepAwakeChanged (going);
}
