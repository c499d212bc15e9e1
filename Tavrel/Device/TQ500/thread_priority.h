#pragma once

// The calling thread's priority on the 0.0 to 1.0 scale: 0.9 for the video
// reader while it captures, 0.5 (normal) afterwards. Best effort: a
// priority the process may not raise to is logged once and never fatal.

void thread_raise_priority();
void thread_normal_priority();
