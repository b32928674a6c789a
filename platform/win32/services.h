#pragma once
// What USER offers the other emulated services; not part of the platform the show sees. Calls
// run one way: the others call USER, and USER tells them of what they registered for, as a
// real system's DirectDraw learns of activation from the window's messages.

#include "platform/win32/types.h"

// The host window that shows a window, or 0 when it is not a window or not shown.
int user_host_window(HWND window);

// Told when a window of ours becomes the active one (1) or stops being it (0), before the
// window's WM_ACTIVATEAPP is posted. One listener; registering again replaces it.
typedef void (*user_activation_listener)(HWND window, int active);
void user_listen_activation(user_activation_listener listener);

// Called when a PeekMessageA finds nothing in the queue: it may wait there (a full-screen
// application pushed aside waits for the display's refresh instead of spinning). One hook.
typedef void (*user_idle_hook)();
void user_when_idle(user_idle_hook hook);
