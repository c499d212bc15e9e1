#pragma once

// Line, frame and sample resampling on caller buffers. Lines are 2vuy
// (Cb Y0 Cr Y1 per pixel pair); audio is interleaved stereo. Positions are
// computed in single precision.

// Copies dlen bytes from the centre of a line of slen bytes (from
// src + (slen - dlen) / 2). Requires slen >= dlen.
void scale_line_lq(unsigned char *dst, unsigned long dlen, const unsigned char *src,
                   unsigned long slen);

// The 4-point cubic through y1 (mu 0) and y2 (mu 1), mu in [0, 1).
float InterpCubic(float y0, float y1, float y2, float y3, float mu);

// Resamples srcRows rows of stride bytes to dstRows rows, in place from the
// top, each byte the clamped cubic of its column. Only shrinks: nothing
// happens when dstRows >= srcRows.
void scale_vert(unsigned char *buf, unsigned long stride, unsigned long dstRows,
                unsigned long srcRows);

// Cubic resampling of one 2vuy line of slen bytes to dlen bytes (dlen / 4
// pixel pairs); chroma follows the pair position, each luma sample its own.
// Nothing happens when dlen < 4 or the source is empty.
void scale_line_hq(unsigned char *dst, long dlen, const unsigned char *src, unsigned long slen);

// Cubic resampling of interleaved stereo from slen to dlen samples, without
// clamping. Nothing happens when dlen < 2 or the source is empty.
void scale_audio(float *dst, long dlen, const float *src, unsigned long slen);

// Converts frames x channels signed 16-bit little-endian samples, starting
// channels x (startFrame x bitsPerSample / 8) bytes into data, to floats
// scaled by 1/32767. Returns 0.
int convertInputSamples(const unsigned char *data, float *out, unsigned startFrame, unsigned frames,
                        unsigned channels, unsigned bitsPerSample);
