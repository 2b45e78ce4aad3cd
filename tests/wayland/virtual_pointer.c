/* A pointer for a wlroots compositor without input devices (sway's headless backend): one virtual
 * pointer (zwlr_virtual_pointer_v1), kept for as long as this runs, driven by lines on standard
 * input:
 *   move X Y W H     to X,Y of a W x H layout (absolute, as a tablet or a remote desktop moves it)
 *   press | release  the left button
 * After each line the compositor has handled it (a round trip) and this prints "ok"; on end of
 * input it removes the pointer and ends. One pointer for the whole session, since sway 1.7 ends
 * with a crash when a virtual pointer goes away. */

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void onGlobal (void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void) data;
    (void) version;
    if (strcmp (interface, wl_seat_interface.name) == 0 && seat == NULL)
        seat = wl_registry_bind (registry, name, &wl_seat_interface, 1);
    else if (strcmp (interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind (registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void onGlobalRemoved (void* data, struct wl_registry* registry, uint32_t name)
{
    (void) data;
    (void) registry;
    (void) name;
}

static const struct wl_registry_listener registryListener = { onGlobal, onGlobalRemoved };

static uint32_t nowMs (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (uint32_t) (now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int main (void)
{
    struct wl_display* display = wl_display_connect (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "virtual_pointer: cannot connect to the Wayland display\n");
        return 1;
    }

    struct wl_registry* registry = wl_display_get_registry (display);
    wl_registry_add_listener (registry, &registryListener, NULL);
    wl_display_roundtrip (display);
    if (manager == NULL)
    {
        fprintf (stderr, "virtual_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }

    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer (manager, seat);
    setvbuf (stdout, NULL, _IOLBF, 0);

    char line[128];
    while (fgets (line, sizeof line, stdin) != NULL)
    {
        unsigned x, y, width, height;
        if (sscanf (line, "move %u %u %u %u", &x, &y, &width, &height) == 4)
            zwlr_virtual_pointer_v1_motion_absolute (pointer, nowMs(), x, y, width, height);
        else if (strcmp (line, "press\n") == 0 || strcmp (line, "release\n") == 0)
            zwlr_virtual_pointer_v1_button (pointer, nowMs(), BTN_LEFT, line[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        else
        {
            fprintf (stderr, "virtual_pointer: cannot read '%s'\n", strtok (line, "\n"));
            return 1;
        }
        zwlr_virtual_pointer_v1_frame (pointer);
        if (wl_display_roundtrip (display) < 0)
        {
            fprintf (stderr, "virtual_pointer: the compositor went away\n");
            return 1;
        }
        puts ("ok");
    }

    zwlr_virtual_pointer_v1_destroy (pointer);
    wl_display_roundtrip (display);
    wl_display_disconnect (display);
    return 0;
}
