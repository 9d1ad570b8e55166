// What a user's hands and launcher do in a KWin session.
//
//   kwinuser COMBO...       types keys as a keyboard would: to whatever has
//                           the focus. Each COMBO is a key, or keys joined by
//                           "+": Right, ctrl+c, alt+Tab; a combo's keys go
//                           down in order and come up in reverse. KWin offers
//                           no virtual-keyboard protocol, only its own
//                           fake-input one, and only to a program whose
//                           desktop entry asks for it.
//   kwinuser --launch APPID prints an activation token for launching APPID,
//                           as a launcher asks for one before it starts a
//                           program, and then, as a task manager, follows the
//                           launch: prints "finished after N ms" once KWin
//                           counts it done, as the task manager's launch
//                           feedback ends, or "unfinished" after 10 s.
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;
static struct xdg_activation_v1 *activation;
static struct org_kde_plasma_activation_feedback *feedback;

static void global(void *data, struct wl_registry *registry, uint32_t name,
                   const char *interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    else if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
    else if (strcmp(interface, org_kde_plasma_activation_feedback_interface.name) == 0)
        feedback = wl_registry_bind(registry, name, &org_kde_plasma_activation_feedback_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

static const struct { const char *name; unsigned code; } keys[] = {
    {"ctrl", KEY_LEFTCTRL}, {"alt", KEY_LEFTALT}, {"shift", KEY_LEFTSHIFT},
    {"super", KEY_LEFTMETA}, {"Escape", KEY_ESC}, {"Tab", KEY_TAB},
    {"Return", KEY_ENTER}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT},
    {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"Home", KEY_HOME}, {"c", KEY_C},
    {"h", KEY_H}, {"t", KEY_T},
};

static unsigned code(const char *name, size_t length)
{
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i)
        if (strlen(keys[i].name) == length && strncmp(keys[i].name, name, length) == 0)
            return keys[i].code;
    fprintf(stderr, "kwinuser: no key named %.*s\n", (int)length, name);
    exit(2);
}

// KWin has taken each key event before the next goes out, and they come a
// little apart, as from hands: a press and its release in the same instant
// is nothing a keyboard sends.
static void pause_briefly(struct wl_display *display)
{
    wl_display_roundtrip(display);
    nanosleep(&(struct timespec){0, 10 * 1000 * 1000}, NULL);
}

static void token_done(void *data, struct xdg_activation_token_v1 *token, const char *text)
{
    (void)token;
    *(char **)data = strdup(text);
}

static const struct xdg_activation_token_v1_listener token_listener = {token_done};

static const char *launched;
static int finished;

static void launch_app_id(void *data, struct org_kde_plasma_activation *launch, const char *app_id)
{
    (void)launch;
    *(int *)data = strcmp(app_id, launched) == 0;
}

static void launch_finished(void *data, struct org_kde_plasma_activation *launch)
{
    (void)launch;
    if (*(int *)data)
        finished = 1;
}

static const struct org_kde_plasma_activation_listener launch_listener = {launch_app_id, launch_finished};

static void launch_started(void *data, struct org_kde_plasma_activation_feedback *source,
                           struct org_kde_plasma_activation *launch)
{
    (void)data, (void)source;
    org_kde_plasma_activation_add_listener(launch, &launch_listener, calloc(1, sizeof(int)));
}

static const struct org_kde_plasma_activation_feedback_listener feedback_listener = {launch_started};

static long milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int launch(struct wl_display *display, const char *app_id)
{
    if (!activation || !feedback) {
        fprintf(stderr, "kwinuser: the compositor offers no xdg_activation_v1 or no activation feedback\n");
        return 1;
    }
    launched = app_id;
    org_kde_plasma_activation_feedback_add_listener(feedback, &feedback_listener, NULL);
    char *text = NULL;
    struct xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, &text);
    xdg_activation_token_v1_set_app_id(token, app_id);
    xdg_activation_token_v1_commit(token);
    while (!text && wl_display_dispatch(display) != -1) {
    }
    if (!text)
        return 1;
    puts(text);
    fflush(stdout);
    const long start = milliseconds();
    struct pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    while (!finished && milliseconds() - start < 10000) {
        wl_display_flush(display);
        if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) == -1)
            return 1;
        wl_display_dispatch_pending(display);
    }
    if (finished)
        printf("finished after %ld ms\n", milliseconds() - start);
    else
        puts("unfinished");
    return 0;
}

int main(int argc, char **argv)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwinuser: no Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    wl_display_roundtrip(display);
    if (argc == 3 && strcmp(argv[1], "--launch") == 0)
        return launch(display, argv[2]);
    if (!fake) {
        fprintf(stderr, "kwinuser: the compositor offers no org_kde_kwin_fake_input v4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "kwinuser", "end-to-end tests");
    for (int i = 1; i < argc; ++i) {
        unsigned combo[8];
        int n = 0;
        for (const char *key = argv[i]; n < 8;) {
            const char *end = strchr(key, '+');
            combo[n++] = code(key, end ? (size_t)(end - key) : strlen(key));
            if (!end)
                break;
            key = end + 1;
        }
        for (int k = 0; k < n; ++k) {
            org_kde_kwin_fake_input_keyboard_key(fake, combo[k], WL_KEYBOARD_KEY_STATE_PRESSED);
            pause_briefly(display);
        }
        for (int k = n - 1; k >= 0; --k) {
            org_kde_kwin_fake_input_keyboard_key(fake, combo[k], WL_KEYBOARD_KEY_STATE_RELEASED);
            pause_briefly(display);
        }
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
