#include "Tavrel/AV/Adjust/HueMatrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace {

using Colour = std::array<float, 3>;

Colour apply(const float m[4][4], Colour c) {
    Colour out{};
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
    return out;
}

void expectColour(Colour got, Colour expected, const char *what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " channel " << i;
}

TEST(HueMatrix, NoAngleIsTheIdentity) {
    float m[4][4];
    huematrix(m, 0);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(m[row][column], row == column ? 1.0f : 0.0f, 1e-6f);
}

TEST(HueMatrix, RotatesAboutTheGreyAxis) {
    for (float angle : {0.3f, 1.0f, 2.5f, -1.2f}) {
        float m[4][4];
        huematrix(m, angle);
        expectColour(apply(m, {1, 1, 1}), {1, 1, 1}, "grey stays grey");
        expectColour(apply(m, {0.25f, 0.25f, 0.25f}), {0.25f, 0.25f, 0.25f}, "grey stays grey");
        // A rotation keeps lengths and the sum of the channels.
        const Colour c = apply(m, {0.9f, 0.2f, 0.4f});
        EXPECT_NEAR(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 0.81f + 0.04f + 0.16f, 1e-5f);
        EXPECT_NEAR(c[0] + c[1] + c[2], 1.5f, 1e-5f);
    }
    // A third of a turn carries each primary to the next one.
    float third[4][4];
    huematrix(third, 2 * std::numbers::pi_v<float> / 3);
    const Colour red = apply(third, {1, 0, 0});
    const bool toGreen = std::fabs(red[1] - 1) < 1e-5f;
    const bool toBlue = std::fabs(red[2] - 1) < 1e-5f;
    EXPECT_TRUE(toGreen || toBlue) << red[0] << " " << red[1] << " " << red[2];
}

TEST(HueMatrix, MatrixProductAndRotations) {
    float a[4][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float b[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    matrixmult(a, b, a); // the result may be one of the factors
    EXPECT_EQ(a[0][0], 2);
    EXPECT_EQ(a[0][1], 1);
    EXPECT_EQ(a[1][0], 4);
    EXPECT_EQ(a[1][1], 3);
    EXPECT_EQ(a[2][2], 2);

    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    zrotatemat(m, 1, 0); // a quarter turn about z: x onto y
    expectColour(apply(m, {1, 0, 0}), {0, 1, 0}, "z");
    xrotatemat(m, 1, 0); // then y onto z
    expectColour(apply(m, {1, 0, 0}), {0, 0, 1}, "x");
    yrotatemat(m, 1, 0); // then z onto x
    expectColour(apply(m, {1, 0, 0}), {1, 0, 0}, "y");
}

} // namespace
