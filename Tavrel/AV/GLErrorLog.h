#pragma once

// The log line of a failing OpenGL call: "<method>:<line> <call>: <error
// name>", one line per pending error, through alogf. Nothing else is done
// about the failure; the next frame tries again.

#include <functional>
#include <string>

// "RKVideoView::paintGL" from a __PRETTY_FUNCTION__ text such as
// "virtual void RKVideoView::paintGL()": the return type and the argument
// list are dropped.
std::string RKMethodName(const char *prettyFunction);

// Reads errors with nextError() until it answers 0 (GL_NO_ERROR) and logs
// each; answers how many were logged. A context that keeps answering errors
// (a lost one) is read at most 32 times.
int RKLogPendingGLErrors(const char *prettyFunction, int line, const char *call,
                         const std::function<unsigned()> &nextError);
