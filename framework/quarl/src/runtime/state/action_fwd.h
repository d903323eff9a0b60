// The queued-input variant with its alternatives declared only, for headers that pass actions
// along without looking into them.
#pragma once

#include <variant>

namespace quarl::runtime::action {

namespace kind {
// Incomplete in this header: the alias below may name these types, but creating, copying,
// destroying or visiting an Action needs action.h, which defines them. A new kind has to be
// declared here, defined there and listed in the variant, whose size action.h asserts to be 38.
struct WindowFocus;
struct Physical;
struct Focus;
struct FocusRequest;
struct Dismiss;
struct PointerMoveLocal;
struct Hover;
struct HoverChange;
struct SelectionChange;
struct ScrollEnd;
struct ScrollRemaining;
struct VisibleRows;
// LayoutTx, Layout and DrawnLayout hold the same members, a key and a rectangle, so only the
// alternative held tells one report from another.
struct LayoutTx;
struct Layout;
struct DrawnLayout;
struct Visible;
struct Press;
struct DoublePress;
struct Link;
struct LinkSecondary;
struct SecondaryPress;
struct Drag;
struct PressRepeat;
struct DragStart;
struct DragEnd;
struct FileDrag;
struct Key;
struct KeyUp;
struct Wheel;
struct Gesture;
struct Ime;
struct Paste;
struct ClipboardData;
struct FileDialogResult;
struct InputClick;
struct FieldMenu;
struct Blur;
struct A11y;
}  // namespace kind

using Action =
    std::variant<kind::WindowFocus, kind::Physical, kind::Focus, kind::FocusRequest, kind::Dismiss,
                 kind::PointerMoveLocal, kind::Hover, kind::HoverChange, kind::SelectionChange,
                 kind::ScrollEnd, kind::ScrollRemaining, kind::VisibleRows, kind::LayoutTx,
                 kind::Layout, kind::DrawnLayout, kind::Visible, kind::Press, kind::DoublePress,
                 kind::Link, kind::LinkSecondary, kind::SecondaryPress, kind::Drag,
                 kind::PressRepeat, kind::DragStart, kind::DragEnd, kind::FileDrag, kind::Key,
                 kind::KeyUp, kind::Wheel, kind::Gesture, kind::Ime, kind::Paste,
                 kind::ClipboardData, kind::FileDialogResult, kind::InputClick, kind::FieldMenu,
                 kind::Blur, kind::A11y>;

// Holds an Action by value, so with this header alone it can be passed only by reference or
// pointer.
struct Queued;

}  // namespace quarl::runtime::action
