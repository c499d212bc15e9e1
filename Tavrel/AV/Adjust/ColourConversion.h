#pragma once

// Conversions between the YUV layouts of video capture (planar, semi-planar
// and packed) and RGB, in both directions. Plain functions on caller
// buffers; they allocate nothing unless noted and keep their lookup tables
// in static storage, filled on first use (safe from any thread).
//
// Every routine works on pixel pairs or 2 x 2 blocks and takes even widths
// and heights; an odd last column or row is left as it is, never read past.
//
// Layouts (w x h pixels, 8 bits a sample):
//   planar 4:2:2       Y w*h, U w*h/2, V w*h/2
//   semi-planar 4:2:2  Y w*h, then w*h bytes of interleaved U, V
//   I420               Y w*h, U w*h/4 at w*h, V w*h/4 at w*h*5/4
//   NV12               Y w*h, then w*h/2 bytes of interleaved U, V
//   RGB24              R, G, B
//   UYVX               U, Y, V, unused
//   unpacked YUV word  Y, U, V, 0
//   RGBA out           R, G, B, 255
//   BGRA in            B, G, R, unused

#include <cstdint>

// The picture types of yuv_to_rgb24 and yuv_to_rgb24_1.
constexpr unsigned kYuvTypePlanar420 = 0xFFFF0001;
constexpr unsigned kYuvTypePlanar422 = 0xFFFF0002;
constexpr unsigned kYuvTypeSemiPlanar422 = 0x0FFF0003;

// Fill the tables of their converters (they fill themselves on first use
// too; a second call does nothing).
void init_yuv422p_table();
void init_yuv420p_table();
void init_lookup_table();

// YUV to RGB24.
void yuv422p_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv422sp_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv420p_to_rgb24(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv422_to_rgb24_1(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv420_to_rgb24_1(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                       int width, int height);
void yuv420_to_rgb24_2(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv420_to_rgb24_3(const uint8_t *src, uint8_t *dst, int width, int height);
// Planar 4:2:2 for kYuvTypePlanar422, I420 for any other type.
void yuv_to_rgb24_1(unsigned type, const uint8_t *src, uint8_t *dst, int width, int height);
// 0, or -1 (with "unsupport yuv type!" on standard output) for an unknown
// type, which writes nothing.
int yuv_to_rgb24(unsigned type, const uint8_t *src, uint8_t *dst, int width, int height);

// Single pixels.
void yuv2rgb(int y, int u, int v, int *r, int *g, int *b);
void YCbCrConvertToRGB(int y, int cb, int cr, int *r, int *g, int *b);
void rgb2yuv(int r, int g, int b, int *y, int *u, int *v);
void rgb2yuv444(int r, int g, int b, uint8_t *y, uint8_t *u, uint8_t *v);

// Layout changes.
void yuv422sp_to_yuv422p(const uint8_t *src, uint8_t *dst, int width, int height);
void yuv420sp_to_yuv420p(const uint8_t *src, uint8_t *dst, int width, int height);

// Packed UYVX rows [startRow, endRow) of src (srcStride bytes a row) into
// planes addressed by the same rows; strides are {luma, chroma} in bytes.
// A row holds as many pixels as both the source and the planes have room
// for. startRow is even; rows go two at a time.
void compress_uyvx_to_i420(const uint8_t *src, int srcStride, int startRow, int endRow,
                           uint8_t *const planes[3], const int strides[2]);
void compress_uyvx_to_nv12(const uint8_t *src, int srcStride, int startRow, int endRow,
                           uint8_t *const planes[2], const int strides[2]);
// Three full-size planes, all at the luma stride (strides[1] is unused).
void convert_uyvx_to_i444(const uint8_t *src, int srcStride, int startRow, int endRow,
                          uint8_t *const planes[3], const int strides[2]);

// Rows [startRow, endRow) into unpacked YUV words, destination rows at
// dstStride bytes, addressed by the same rows as the source.
void decompress_420(const uint8_t *const planes[3], const int strides[3], int startRow, int endRow,
                    uint8_t *dst, int dstStride);
void decompress_nv12(const uint8_t *const planes[2], const int strides[2], int startRow, int endRow,
                     uint8_t *dst, int dstStride);
// Packed 4:2:2 (2 bytes a pixel): each pixel pair becomes two 4-byte
// pixels, the second with its luma byte replaced by the pair's second luma.
// Flag bit 0 set: luma at bytes 0 and 2 (YUYV); clear: at 1 and 3 (UYVY).
void decompress_422(const uint8_t *src, int srcStride, int startRow, int endRow, uint8_t *dst,
                    int dstStride, int flags);

// I420 to RGBA out.
void convertI420toARGB(uint8_t *dst, const uint8_t *src, int width, int height);
// BGRA in to I420 through a work buffer of 3 * width * height bytes; does
// nothing when work is null.
void convertARGBtoI420(uint8_t *dst, const uint8_t *src, uint8_t *work, int width, int height);
// RGB24 (BGR when bgr is non-zero) to I420, BT.601 studio range; allocates
// two temporary planes.
void rgb24_to_yuv420(int width, int height, const uint8_t *src, uint8_t *dst, int bgr);
// RGB24 to separate Y (width a row), U and V (width / 2 a row) planes.
void rgb24_to_yuv420p(uint8_t *y, uint8_t *u, uint8_t *v, const uint8_t *src, int width,
                      int height);
