// The driver's colour table read backwards: for the levels the printer is
// given, the screen colour the table would have turned into them. The table
// is the printer's calibration for screen colours, so its inverse is how the
// printer shows a level triple, as a screen shows it.
#pragma once

#include <cstdint>
#include <vector>

class CColorConv3D;

class ColourTableInverse {
  public:
    // The identity: levels shown as they are (no table to read backwards).
    ColourTableInverse() = default;
    // Solves the table's trilinear interpolation for every node of a grid
    // over the printer's levels; levels no screen colour reaches give the
    // nearest screen colour the table can reach.
    explicit ColourTableInverse(const CColorConv3D& table);

    bool Identity() const { return grid_.empty(); }
    // The screen colour (8-bit red, green, blue) of printer levels given
    // with fractions, each 0..255.
    void Map(float red, float green, float blue, std::uint8_t rgb[3]) const;

    // Nodes of the inverse grid along each axis, every 5 levels.
    static constexpr int kNodes = 52;

  private:
    std::vector<float> grid_;  // [red][green][blue] nodes, three screen levels each
};
