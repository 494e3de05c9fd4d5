// Small geometry values of the UI toolkit.
#pragma once

namespace DISTRHO {

// Holds a pair of coordinates that can change after construction only by assigning a whole new
// value. Point and Size are separate types, so one cannot be passed for the other by mistake.
// Equality is exact, without tolerance, which matters for a floating-point T.
template <typename T>
class Point {
public:
    constexpr Point() noexcept : x(0), y(0) {}
    constexpr Point(T x_, T y_) noexcept : x(x_), y(y_) {}

    constexpr T getX() const noexcept { return x; }
    constexpr T getY() const noexcept { return y; }

    constexpr bool operator==(const Point& other) const noexcept { return x == other.x && y == other.y; }
    constexpr bool operator!=(const Point& other) const noexcept { return !(*this == other); }

private:
    T x, y;
};

// UIAccess::setDeviceSize uses the comparison to skip resizes that change neither dimension.
template <typename T>
class Size {
public:
    constexpr Size() noexcept : width(0), height(0) {}
    constexpr Size(T width_, T height_) noexcept : width(width_), height(height_) {}

    constexpr T getWidth() const noexcept { return width; }
    constexpr T getHeight() const noexcept { return height; }

    constexpr bool operator==(const Size& other) const noexcept { return width == other.width && height == other.height; }
    constexpr bool operator!=(const Size& other) const noexcept { return !(*this == other); }

private:
    T width, height;
};

} // namespace DISTRHO
