#pragma once

// The wire form of the eight platform channels, shared by the host's plug-ins and the
// application's clients. Arguments and results are QVariantMaps with the keys below; a call
// without arguments passes an empty QVariant. Failures come back as ChannelError(code, message).

#include <QLatin1String>

namespace fenwa::protocol {

// Channel names, in the order the host registers them.
inline constexpr QLatin1String kAutoUpdaterChannel{"auto_updater"};
inline constexpr QLatin1String kDesktopDropChannel{"desktop_drop"};
inline constexpr QLatin1String kWebViewChannel{"webview"};
inline constexpr QLatin1String kSecureStorageChannel{"secure_storage"};
inline constexpr QLatin1String kScreenChannel{"screen_retriever"};
inline constexpr QLatin1String kTrayChannel{"tray_manager"};
inline constexpr QLatin1String kUrlLauncherChannel{"url_launcher"};
inline constexpr QLatin1String kWindowManagerChannel{"window_manager"};

// Common argument keys.
inline constexpr QLatin1String kX{"x"};
inline constexpr QLatin1String kY{"y"};
inline constexpr QLatin1String kWidth{"width"};
inline constexpr QLatin1String kHeight{"height"};
inline constexpr QLatin1String kValue{"value"};

// Common error codes.
inline constexpr QLatin1String kErrorBadArguments{"bad_arguments"};
inline constexpr QLatin1String kErrorUnavailable{"unavailable"};

namespace window_manager {
// Replies once the window exists and can be shown. No result.
inline constexpr QLatin1String kWaitUntilReadyToShow{"waitUntilReadyToShow"};
// Queries; each replies with a bool.
inline constexpr QLatin1String kIsVisible{"isVisible"};
inline constexpr QLatin1String kIsFocused{"isFocused"};
inline constexpr QLatin1String kIsMinimized{"isMinimized"};
inline constexpr QLatin1String kIsMaximized{"isMaximized"};
inline constexpr QLatin1String kIsFullScreen{"isFullScreen"};
inline constexpr QLatin1String kIsPreventClose{"isPreventClose"};
// Commands; no result.
inline constexpr QLatin1String kShow{"show"};
inline constexpr QLatin1String kHide{"hide"};
inline constexpr QLatin1String kFocus{"focus"};
inline constexpr QLatin1String kMinimize{"minimize"};
inline constexpr QLatin1String kRestore{"restore"};
inline constexpr QLatin1String kMaximize{"maximize"};
inline constexpr QLatin1String kUnmaximize{"unmaximize"};
inline constexpr QLatin1String kSetFullScreen{"setFullScreen"};  // {value: bool}
inline constexpr QLatin1String kSetSize{"setSize"};              // {width, height}
inline constexpr QLatin1String kSetMinimumSize{"setMinimumSize"};  // {width, height}
inline constexpr QLatin1String kCenter{"center"};
inline constexpr QLatin1String kSetTitle{"setTitle"};  // {title: string}
inline constexpr QLatin1String kTitle{"title"};
inline constexpr QLatin1String kSetPreventClose{"setPreventClose"};  // {value: bool}
// Replies {x, y, width, height} of the window's client area.
inline constexpr QLatin1String kGetBounds{"getBounds"};
// Replies at once; then hides the window and ends the event loop with exit code 0.
inline constexpr QLatin1String kDestroy{"destroy"};

// Events, no arguments. "close" is sent only while closing is prevented; otherwise a close
// ends the process.
inline constexpr QLatin1String kEventClose{"close"};
inline constexpr QLatin1String kEventMinimize{"minimize"};
inline constexpr QLatin1String kEventRestore{"restore"};
inline constexpr QLatin1String kEventMaximize{"maximize"};
inline constexpr QLatin1String kEventUnmaximize{"unmaximize"};
inline constexpr QLatin1String kEventFocus{"focus"};
inline constexpr QLatin1String kEventBlur{"blur"};
inline constexpr QLatin1String kEventShow{"show"};
inline constexpr QLatin1String kEventHide{"hide"};
}  // namespace window_manager

namespace screen {
// Replies a display map; getAllDisplays replies a list of them.
inline constexpr QLatin1String kGetPrimaryDisplay{"getPrimaryDisplay"};
inline constexpr QLatin1String kGetAllDisplays{"getAllDisplays"};
// Replies {x, y}.
inline constexpr QLatin1String kGetCursorScreenPoint{"getCursorScreenPoint"};
// Display map: {name, x, y, width, height, visibleX, visibleY, visibleWidth, visibleHeight,
// scaleFactor: double}.
inline constexpr QLatin1String kName{"name"};
inline constexpr QLatin1String kVisibleX{"visibleX"};
inline constexpr QLatin1String kVisibleY{"visibleY"};
inline constexpr QLatin1String kVisibleWidth{"visibleWidth"};
inline constexpr QLatin1String kVisibleHeight{"visibleHeight"};
inline constexpr QLatin1String kScaleFactor{"scaleFactor"};
}  // namespace screen

namespace tray {
// Replies a bool: whether the desktop offers a system tray now.
inline constexpr QLatin1String kIsAvailable{"isAvailable"};
// {path: string}; fails with kErrorUnavailable when there is no tray, "bad_icon" when the file
// cannot be read. Shows the icon.
inline constexpr QLatin1String kSetIcon{"setIcon"};
inline constexpr QLatin1String kPath{"path"};
inline constexpr QLatin1String kSetToolTip{"setToolTip"};  // {toolTip: string}
inline constexpr QLatin1String kToolTip{"toolTip"};
// {items: [{key, label} | {separator: true}]}
inline constexpr QLatin1String kSetContextMenu{"setContextMenu"};
inline constexpr QLatin1String kItems{"items"};
inline constexpr QLatin1String kKey{"key"};
inline constexpr QLatin1String kLabel{"label"};
inline constexpr QLatin1String kSeparator{"separator"};
// Opens the context menu at the pointer.
inline constexpr QLatin1String kPopUpContextMenu{"popUpContextMenu"};
inline constexpr QLatin1String kDestroy{"destroy"};

// Events: clicks on the icon (no arguments) and a chosen menu entry ({key}).
inline constexpr QLatin1String kEventMouseDown{"onTrayIconMouseDown"};
inline constexpr QLatin1String kEventRightMouseDown{"onTrayIconRightMouseDown"};
inline constexpr QLatin1String kEventMenuItemClick{"onTrayMenuItemClick"};
}  // namespace tray

namespace desktop_drop {
// {value: bool}: whether the window accepts dropped files (on by default).
inline constexpr QLatin1String kSetEnabled{"setEnabled"};
}  // namespace desktop_drop

namespace secure_storage {
// {key} -> string, or an invalid QVariant when the key holds nothing.
inline constexpr QLatin1String kRead{"read"};
// {key, value}; no result.
inline constexpr QLatin1String kWrite{"write"};
// {key}; no result; deleting a missing key succeeds.
inline constexpr QLatin1String kDelete{"delete"};
// {key} -> bool.
inline constexpr QLatin1String kContainsKey{"containsKey"};
inline constexpr QLatin1String kKey{"key"};
// Error code of a store that cannot be reached or refuses the operation.
inline constexpr QLatin1String kErrorStorage{"storage_error"};
}  // namespace secure_storage

namespace url_launcher {
// {url} -> bool: whether the platform handed the URL to a handler.
inline constexpr QLatin1String kLaunchUrl{"launchUrl"};
// {url} -> bool: whether the URL is well formed enough to hand over.
inline constexpr QLatin1String kCanLaunchUrl{"canLaunchUrl"};
inline constexpr QLatin1String kUrl{"url"};
}  // namespace url_launcher

namespace webview {
// -> the runtime's version text, or an invalid QVariant when the host has no web view runtime.
inline constexpr QLatin1String kGetRuntimeVersion{"getRuntimeVersion"};
// {userDataFolder}; fails with kErrorUnavailable without a runtime. Made once per process.
inline constexpr QLatin1String kCreateEnvironment{"createEnvironment"};
inline constexpr QLatin1String kUserDataFolder{"userDataFolder"};
// {url} -> {id: int, widget: QObject* (a QWidget the application embeds and owns)}.
inline constexpr QLatin1String kCreateView{"createView"};
inline constexpr QLatin1String kId{"id"};
inline constexpr QLatin1String kWidget{"widget"};
inline constexpr QLatin1String kUrl{"url"};
// Events: {id} when a page finished loading; {id, description} for a load error.
inline constexpr QLatin1String kEventLoadFinished{"onLoadFinished"};
inline constexpr QLatin1String kEventLoadError{"onLoadError"};
inline constexpr QLatin1String kDescription{"description"};
}  // namespace webview

namespace auto_updater {
// Every method fails with kErrorUnavailable: updates are not installed by the host here.
inline constexpr QLatin1String kCheckForUpdates{"checkForUpdates"};
}  // namespace auto_updater

}  // namespace fenwa::protocol
