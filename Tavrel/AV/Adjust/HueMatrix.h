#pragma once

// 4 x 4 colour matrices for the hue filter. A colour c (as a column) becomes
// mat x c: row i of the matrix gives output channel i.

// c = a x b; c may be a or b.
void matrixmult(const float a[4][4], const float b[4][4], float c[4][4]);

// mat = (rotation with sine rs and cosine rc about that axis) x mat.
void xrotatemat(float mat[4][4], float rs, float rc);
void yrotatemat(float mat[4][4], float rs, float rc);
void zrotatemat(float mat[4][4], float rs, float rc);

// The rotation of colours about the grey axis by angle (radians): the grey
// axis is turned onto z, rotated about z, and turned back. Grey stays grey.
void huematrix(float mat[4][4], float angle);
