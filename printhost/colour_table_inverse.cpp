// The inverse grid of the colour table, solved node by node with Newton's
// method on the table's own trilinear interpolation.
#include "printhost/colour_table_inverse.h"

#include <algorithm>
#include <cmath>

#include "render/color_conversion.h"

namespace {

constexpr double kMaxLevel = 255;
constexpr double kNodeStep = kMaxLevel / (ColourTableInverse::kNodes - 1);
// A node is solved when the table gives it back to this fraction of a level.
constexpr double kSolved = 0.01;
constexpr int kMaxSteps = 40;
constexpr int kMaxHalvings = 8;

struct Levels {
    double v[3];
};

// The table's interpolation with real fractions (Convert with its integer
// rounding left out), and its derivatives, at levels x.
class TableFunction {
  public:
    explicit TableFunction(const CColorConv3D& table) : table_(table) {}

    Levels At(const Levels& x, double jacobian[3][3]) const {
        int node[3];
        double f[3];
        for (int c = 0; c < 3; ++c) {
            // Level 255 lies between nodes 15 and 16, at 15/16: as Convert has it.
            node[c] = std::min(static_cast<int>(x.v[c] / 16), 15);
            f[c] = (x.v[c] - 16.0 * node[c]) / 16;
        }
        Levels y{{0, 0, 0}};
        std::fill(&jacobian[0][0], &jacobian[0][0] + 9, 0.0);
        for (int corner = 0; corner < 8; ++corner) {
            const int d[3] = {corner >> 2, (corner >> 1) & 1, corner & 1};
            double w[3], dw[3];
            for (int c = 0; c < 3; ++c) {
                w[c] = d[c] ? f[c] : 1 - f[c];
                dw[c] = (d[c] ? 1.0 : -1.0) / 16;
            }
            const BYTE* entry = table_.grid[node[0] + d[0]][node[1] + d[1]][node[2] + d[2]];
            const double weight = w[0] * w[1] * w[2];
            const double slopes[3] = {dw[0] * w[1] * w[2], w[0] * dw[1] * w[2],
                                      w[0] * w[1] * dw[2]};
            for (int o = 0; o < 3; ++o) {
                y.v[o] += weight * entry[o];
                for (int c = 0; c < 3; ++c) jacobian[o][c] += slopes[c] * entry[o];
            }
        }
        return y;
    }

  private:
    const CColorConv3D& table_;
};

double Miss(const Levels& a, const Levels& b) {
    return std::max(
        {std::abs(a.v[0] - b.v[0]), std::abs(a.v[1] - b.v[1]), std::abs(a.v[2] - b.v[2])});
}

double Determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The Newton step: the solution of jacobian * step = error (Cramer's rule),
// or the error itself where the table is flat and the system has none.
Levels Step(const double m[3][3], const Levels& e) {
    const double det = Determinant(m);
    if (std::abs(det) < 1e-9) return e;
    Levels step;
    for (int c = 0; c < 3; ++c) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) replaced[r][k] = k == c ? e.v[r] : m[r][k];
        }
        step.v[c] = Determinant(replaced) / det;
    }
    return step;
}

Levels Clamped(Levels x) {
    for (double& v : x.v) v = std::clamp(v, 0.0, kMaxLevel);
    return x;
}

// The screen levels the table turns into `target`, from a first guess;
// where no levels reach it, the nearest the steps found.
Levels Solve(const TableFunction& table, const Levels& target, Levels x) {
    double jacobian[3][3];
    Levels y = table.At(x, jacobian);
    double miss = Miss(y, target);
    for (int i = 0; i < kMaxSteps && miss > kSolved; ++i) {
        const Levels error{{target.v[0] - y.v[0], target.v[1] - y.v[1], target.v[2] - y.v[2]}};
        const Levels step = Step(jacobian, error);
        double scale = 1;
        bool better = false;
        for (int h = 0; h < kMaxHalvings && !better; ++h, scale /= 2) {
            const Levels next =
                Clamped(Levels{{x.v[0] + scale * step.v[0], x.v[1] + scale * step.v[1],
                                x.v[2] + scale * step.v[2]}});
            double nextJacobian[3][3];
            const Levels reached = table.At(next, nextJacobian);
            const double nextMiss = Miss(reached, target);
            if (nextMiss < miss) {
                x = next;
                y = reached;
                miss = nextMiss;
                std::copy(&nextJacobian[0][0], &nextJacobian[0][0] + 9, &jacobian[0][0]);
                better = true;
            }
        }
        if (!better) break;
    }
    return x;
}

std::uint8_t Rounded(float level) {
    return static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

ColourTableInverse::ColourTableInverse(const CColorConv3D& table) {
    const TableFunction function(table);
    grid_.resize(std::size_t{kNodes} * kNodes * kNodes * 3);
    float* out = grid_.data();
    for (int r = 0; r < kNodes; ++r) {
        for (int g = 0; g < kNodes; ++g) {
            Levels guess{{r * kNodeStep, g * kNodeStep, 0}};
            for (int b = 0; b < kNodes; ++b, out += 3) {
                const Levels target{{r * kNodeStep, g * kNodeStep, b * kNodeStep}};
                // The node before along blue is the nearest solved one.
                const Levels start = b == 0 ? target : guess;
                const Levels solved = Solve(function, target, start);
                guess = solved;
                for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(solved.v[c]);
            }
        }
    }
}

void ColourTableInverse::Map(float red, float green, float blue, std::uint8_t rgb[3]) const {
    const float levels[3] = {red, green, blue};
    if (Identity()) {
        for (int c = 0; c < 3; ++c) rgb[c] = Rounded(levels[c]);
        return;
    }
    int node[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
        const float at = std::clamp(levels[c], 0.0f, 255.0f) / static_cast<float>(kNodeStep);
        node[c] = std::min(static_cast<int>(at), kNodes - 2);
        f[c] = at - static_cast<float>(node[c]);
    }
    float sum[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const int d[3] = {corner >> 2, (corner >> 1) & 1, corner & 1};
        const float weight =
            (d[0] ? f[0] : 1 - f[0]) * (d[1] ? f[1] : 1 - f[1]) * (d[2] ? f[2] : 1 - f[2]);
        const std::size_t index =
            ((std::size_t(node[0] + d[0]) * kNodes + std::size_t(node[1] + d[1])) * kNodes +
             std::size_t(node[2] + d[2])) *
            3;
        for (int c = 0; c < 3; ++c) sum[c] += weight * grid_[index + c];
    }
    for (int c = 0; c < 3; ++c) rgb[c] = Rounded(sum[c]);
}
