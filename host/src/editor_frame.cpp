// The frame is the same on every platform; only the window it resizes differs.
#include "lx4host/editor_window.hpp"

namespace lx4host {

RefPtr<EditorFrame> EditorFrame::create(EditorWindow& window, RefPtr<RunLoop> loop)
{
    return RefPtr<EditorFrame>::adopt(new EditorFrame(window, std::move(loop)));
}

vst3::tresult EditorFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return vst3::kInvalidArgument;
    const int width = newSize->right - newSize->left;
    const int height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0)
        return vst3::kInvalidArgument;
    if (window_ == nullptr)
        return vst3::kResultFalse;
    ++resizeRequests_;
    // A view that asks again from inside onSize gets what it asked for the
    // first time.
    if (resizing_)
        return vst3::kResultOk;
    resizing_ = true;
    window_->resize(width, height);
    vst3::ViewRect given = *newSize;
    const vst3::tresult answer = view->onSize(&given);
    resizing_ = false;
    return answer == vst3::kResultOk ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult EditorFrame::registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd)
{
    return loop_->registerEventHandler(handler, fd);
}

vst3::tresult EditorFrame::unregisterEventHandler(vst3::IEventHandler* handler)
{
    return loop_->unregisterEventHandler(handler);
}

vst3::tresult EditorFrame::registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds)
{
    return loop_->registerTimer(handler, milliseconds);
}

vst3::tresult EditorFrame::unregisterTimer(vst3::ITimerHandler* handler)
{
    return loop_->unregisterTimer(handler);
}

} // namespace lx4host
