/*
 * Keeps a widget's size and reports changes to it, with do-nothing defaults for the other hooks; a
 * top-level widget's repaint only raises a flag, so several requests before a paint merge into
 * one.
 */
#include "Widget.hpp"

namespace DISTRHO {

Widget::Widget(unsigned int width, unsigned int height) noexcept : size_(width, height) {}

Widget::~Widget() = default;

void Widget::setSize(unsigned int width, unsigned int height)
{
    const Size<unsigned int> size(width, height);
    if (size == size_)
        return;
    ResizeEvent event;
    event.oldSize = size_;
    event.size = size;
    // Stored before onResize runs, so a handler already sees the new size through getSize.
    size_ = size;
    onResize(event);
}

void Widget::repaint() noexcept {}

bool Widget::onMouse(const MouseEvent&)
{
    return false;
}

void Widget::onResize(const ResizeEvent&) {}

TopLevelWidget::TopLevelWidget(unsigned int width, unsigned int height) noexcept : Widget(width, height) {}

TopLevelWidget::~TopLevelWidget() = default;

void TopLevelWidget::repaint() noexcept
{
    repaintRequested_ = true;
}

} // namespace DISTRHO
