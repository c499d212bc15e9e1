#pragma once

// What the programs check before they show an OpenGL view.

#include <string>

// Makes a compatibility-profile context the default for every OpenGL
// surface of the program: the preview and the picture adjustment draw with
// fixed-function OpenGL. Must run before the application object is made.
void RKUseCompatibilityProfileByDefault();

// Whether an OpenGL context with rectangle textures can be made on the
// current platform. When not, reason (if given) says why, in words for the
// user; the program shows it instead of opening a view that would crash.
// Needs the application object; main thread.
bool RKOpenGLIsAvailable(std::string *reason);

// Keeps the OpenGL drivers loaded until the process ends. A driver that is
// unloaded when the display connection closes leaves its last allocations
// to a module that is gone, which leak checkers then report as leaks they
// cannot name; kept mapped, they stay reachable from the driver's own data.
// Call it before the application object goes, once OpenGL has been used.
void RKKeepGLDriversLoaded();
