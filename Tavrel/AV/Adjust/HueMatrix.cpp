/*
 * Builds the matrix that turns colours about the grey axis. huematrix starts from the identity,
 * and each axis rotation is multiplied on from the left, so the first call acts on a colour first.
 * The rotations share premultiplyRotation and differ only in the pair of axes they turn.
 */
#include "Tavrel/AV/Adjust/HueMatrix.h"

#include <cmath>
#include <cstring>

namespace {

void identity(float mat[4][4]) {
    std::memset(mat, 0, sizeof(float) * 16);
    for (int i = 0; i < 4; ++i)
        mat[i][i] = 1;
}

// mat = R x mat, R turning axis a towards axis b (sine rs, cosine rc).
void premultiplyRotation(float mat[4][4], int a, int b, float rs, float rc) {
    float rotation[4][4];
    identity(rotation);
    rotation[a][a] = rc;
    rotation[a][b] = -rs;
    rotation[b][a] = rs;
    rotation[b][b] = rc;
    matrixmult(rotation, mat, mat);
}

} // namespace

void matrixmult(const float a[4][4], const float b[4][4], float c[4][4]) {
    // Built aside because premultiplyRotation passes one matrix as both b and c; in place,
    // finished rows would feed later sums.
    float product[4][4];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[row][k] * b[k][column];
            product[row][column] = sum;
        }
    std::memcpy(c, product, sizeof product);
}

void xrotatemat(float mat[4][4], float rs, float rc) {
    premultiplyRotation(mat, 1, 2, rs, rc);
}
void yrotatemat(float mat[4][4], float rs, float rc) {
    premultiplyRotation(mat, 2, 0, rs, rc);
}
void zrotatemat(float mat[4][4], float rs, float rc) {
    premultiplyRotation(mat, 0, 1, rs, rc);
}

void huematrix(float mat[4][4], float angle) {
    identity(mat);
    // 45 degrees about x, then about y with sine -1/sqrt(3) and cosine
    // sqrt(2)/sqrt(3): (1, 1, 1) now lies on z.
    const float xs = 1.0f / std::sqrt(2.0f);
    const float xc = xs;
    const float ys = -1.0f / std::sqrt(3.0f);
    const float yc = std::sqrt(2.0f) / std::sqrt(3.0f);
    xrotatemat(mat, xs, xc);
    yrotatemat(mat, ys, yc);
    zrotatemat(mat, std::sin(angle), std::cos(angle));
    // Undone in reverse order, y before x, by negating the sines; at angle 0 all five cancel to
    // the identity.
    yrotatemat(mat, -ys, yc);
    xrotatemat(mat, -xs, xc);
}
