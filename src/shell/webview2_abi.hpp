/*
 * Lets the shell call the WebView2 runtime, and be called back by it, through hand-written COM
 * method tables. Control starts at the runtime's export, which reports an environment to a
 * completed handler; the environment creates a controller for a parent window, and the controller
 * hands out the web view. Settings, navigation and events hang off the web view, whose events
 * arrive at our handlers with an arguments object. Calls go by position in the table, so adding,
 * removing or reordering a method in an interface shifts every later call to the wrong function,
 * with no error from the compiler.
 */
#pragma once
// Our own declarations of the few WebView2 COM interfaces the Windows shell uses. The
// interface ids and the order of the methods are those of the published WebView2 ABI;
// methods we never call keep their place in the table under their published names.
#include <windows.h>
#include <unknwn.h>

namespace morvik::shell::webview2 {

using Token = UINT64;  // EventRegistrationToken
// Declared without parameters, so it only fills its place. Before one of these is called, its line
// needs the real published signature; a call through this form would pass no arguments.
#define MORVIK_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0  // a method we never call

// IUnknown takes places 0 to 2, so put_IsWebMessageEnabled, the fourth method here, is at place 6.
// These switches are read when a document loads, so they are to be set before the first Navigate.
struct ICoreWebView2Settings : IUnknown {
    MORVIK_SLOT(get_IsScriptEnabled);
    MORVIK_SLOT(put_IsScriptEnabled);
    MORVIK_SLOT(get_IsWebMessageEnabled);
    // Without this, messages the page posts do not reach add_WebMessageReceived handlers. BOOL is
    // a 4-byte integer; a C++ bool would not fit the ABI.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    MORVIK_SLOT(get_AreDefaultScriptDialogsEnabled);
    MORVIK_SLOT(put_AreDefaultScriptDialogsEnabled);
    MORVIK_SLOT(get_IsStatusBarEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    MORVIK_SLOT(get_AreDevToolsEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    MORVIK_SLOT(get_AreDefaultContextMenusEnabled);
    MORVIK_SLOT(put_AreDefaultContextMenusEnabled);
    MORVIK_SLOT(get_AreHostObjectsAllowed);
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
};

// Both strings are allocated by the runtime, and the receiver frees them with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that posted the message; it is what is_app_address can be asked
    // about before a call is answered.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    MORVIK_SLOT(get_WebMessageAsJson);
    // Fails when the page posted something other than a string, so the result has to be checked
    // before message is read.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

// Raised before the page loads, while put_Cancel(TRUE) can still stop it; the address from get_Uri
// is the kind judge_navigation takes.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    MORVIK_SLOT(get_IsUserInitiated);
    MORVIK_SLOT(get_IsRedirected);
    MORVIK_SLOT(get_RequestHeaders);
    MORVIK_SLOT(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// With put_Handled(TRUE) and no new window supplied, no popup loads; left unhandled, the runtime
// opens a window of its own.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    MORVIK_SLOT(put_NewWindow);
    MORVIK_SLOT(get_NewWindow);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The handler aliases and the interfaces name each other through pointers, so these names must be
// known first.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// The handlers we implement: each has one Invoke after IUnknown.
template <typename Sender, typename Arguments>
struct EventHandler : IUnknown {
    // The runtime calls this at place 3, right after IUnknown. Both pointers are lent for the
    // call; a handler that keeps one needs its own AddRef.
    virtual HRESULT STDMETHODCALLTYPE Invoke(Sender* sender, Arguments* arguments) = 0;
};
template <typename Result>
struct CompletedHandler : IUnknown {
    // Check status before using result, which is not usable after a failure. An interface passed
    // here is lent, so it needs an AddRef to outlive the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT status, Result result) = 0;
};
using EnvironmentCompletedHandler = CompletedHandler<ICoreWebView2Environment*>;
using ControllerCompletedHandler = CompletedHandler<ICoreWebView2Controller*>;
using WebMessageReceivedHandler = EventHandler<ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>;
using NavigationStartingHandler = EventHandler<ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>;
using NewWindowRequestedHandler = EventHandler<ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>;

// The 58 methods here fill places 3 to 60, and the derived interfaces go on from 61, so even the
// unused tail has to stay complete.
struct ICoreWebView2 : IUnknown {
    // The interface comes back with a reference that the caller has to release, as is usual for
    // COM out parameters.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns before the page has loaded, and raises NavigationStarting as a click on a link does,
    // so the program's own navigations pass the same handler.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // token receives the number of this registration. The matching remove method is only a place
    // holder here, so the number cannot be handed back through this declaration.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler, Token* token) = 0;
    MORVIK_SLOT(remove_NavigationStarting);
    MORVIK_SLOT(add_ContentLoading);
    MORVIK_SLOT(remove_ContentLoading);
    MORVIK_SLOT(add_SourceChanged);
    MORVIK_SLOT(remove_SourceChanged);
    MORVIK_SLOT(add_HistoryChanged);
    MORVIK_SLOT(remove_HistoryChanged);
    MORVIK_SLOT(add_NavigationCompleted);
    MORVIK_SLOT(remove_NavigationCompleted);
    MORVIK_SLOT(add_FrameNavigationStarting);
    MORVIK_SLOT(remove_FrameNavigationStarting);
    MORVIK_SLOT(add_FrameNavigationCompleted);
    MORVIK_SLOT(remove_FrameNavigationCompleted);
    MORVIK_SLOT(add_ScriptDialogOpening);
    MORVIK_SLOT(remove_ScriptDialogOpening);
    MORVIK_SLOT(add_PermissionRequested);
    MORVIK_SLOT(remove_PermissionRequested);
    MORVIK_SLOT(add_ProcessFailed);
    MORVIK_SLOT(remove_ProcessFailed);
    MORVIK_SLOT(AddScriptToExecuteOnDocumentCreated);
    MORVIK_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    // completed is declared as plain IUnknown because no handler type for it is defined here. Null
    // asks for no report; anything else must be the published completed handler for scripts.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* completed) = 0;
    MORVIK_SLOT(CapturePreview);
    MORVIK_SLOT(Reload);
    MORVIK_SLOT(PostWebMessageAsJson);
    MORVIK_SLOT(PostWebMessageAsString);
    // Its place in the table follows from the unused methods above it, as for each event below.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler* handler, Token* token) = 0;
    MORVIK_SLOT(remove_WebMessageReceived);
    MORVIK_SLOT(CallDevToolsProtocolMethod);
    MORVIK_SLOT(get_BrowserProcessId);
    MORVIK_SLOT(get_CanGoBack);
    MORVIK_SLOT(get_CanGoForward);
    MORVIK_SLOT(GoBack);
    MORVIK_SLOT(GoForward);
    MORVIK_SLOT(GetDevToolsProtocolEventReceiver);
    MORVIK_SLOT(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler, Token* token) = 0;
    MORVIK_SLOT(remove_NewWindowRequested);
    MORVIK_SLOT(add_DocumentTitleChanged);
    MORVIK_SLOT(remove_DocumentTitleChanged);
    MORVIK_SLOT(get_DocumentTitle);
    MORVIK_SLOT(AddHostObjectToScript);
    MORVIK_SLOT(RemoveHostObjectFromScript);
    MORVIK_SLOT(OpenDevToolsWindow);
    MORVIK_SLOT(add_ContainsFullScreenElementChanged);
    MORVIK_SLOT(remove_ContainsFullScreenElementChanged);
    MORVIK_SLOT(get_ContainsFullScreenElement);
    MORVIK_SLOT(add_WebResourceRequested);
    MORVIK_SLOT(remove_WebResourceRequested);
    MORVIK_SLOT(AddWebResourceRequestedFilter);
    MORVIK_SLOT(RemoveWebResourceRequestedFilter);
    MORVIK_SLOT(add_WindowCloseRequested);
    MORVIK_SLOT(remove_WindowCloseRequested);
};

// Needed only as a link in the chain: its 7 methods take places 61 to 67 and so put those of
// ICoreWebView2_3 where the runtime has them.
struct ICoreWebView2_2 : ICoreWebView2 {
    MORVIK_SLOT(add_WebResourceResponseReceived);
    MORVIK_SLOT(remove_WebResourceResponseReceived);
    MORVIK_SLOT(NavigateWithWebResourceRequest);
    MORVIK_SLOT(add_DOMContentLoaded);
    MORVIK_SLOT(remove_DOMContentLoaded);
    MORVIK_SLOT(get_CookieManager);
    MORVIK_SLOT(get_Environment);
};

// The numbers cross the ABI as a plain int, so they must keep these values.
enum class HostResourceAccess : int { deny = 0, allow = 1, deny_cors = 2 };

// Reached by QueryInterface with IID_ICoreWebView2_3 from an ICoreWebView2, not by a cast; a
// runtime that lacks it answers with an error.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    MORVIK_SLOT(TrySuspend);
    MORVIK_SLOT(Resume);
    MORVIK_SLOT(get_IsSuspended);
    // At place 71: 68 to 70 are the three methods above. The files of folder then appear under the
    // host name, giving the page an https origin like the one is_own_page_origin accepts.
    virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                                        HostResourceAccess access) = 0;
};

struct ICoreWebView2Controller : IUnknown {
    MORVIK_SLOT(get_IsVisible);
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    MORVIK_SLOT(get_Bounds);
    // The web view does not follow its parent's size by itself, so the bounds have to be set again
    // after each resize.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    MORVIK_SLOT(get_ZoomFactor);
    MORVIK_SLOT(put_ZoomFactor);
    MORVIK_SLOT(add_ZoomFactorChanged);
    MORVIK_SLOT(remove_ZoomFactorChanged);
    MORVIK_SLOT(SetBoundsAndZoomFactor);
    MORVIK_SLOT(MoveFocus);
    MORVIK_SLOT(add_MoveFocusRequested);
    MORVIK_SLOT(remove_MoveFocusRequested);
    MORVIK_SLOT(add_GotFocus);
    MORVIK_SLOT(remove_GotFocus);
    MORVIK_SLOT(add_LostFocus);
    MORVIK_SLOT(remove_LostFocus);
    MORVIK_SLOT(add_AcceleratorKeyPressed);
    MORVIK_SLOT(remove_AcceleratorKeyPressed);
    MORVIK_SLOT(get_ParentWindow);
    MORVIK_SLOT(put_ParentWindow);
    MORVIK_SLOT(NotifyParentWindowPositionChanged);
    // Shuts the web view down; calls on it or on this controller fail afterwards, so this comes
    // last.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Adds a reference for the caller, to be released separately from the controller.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Stops after the first method, at place 3. That is enough to call an object the runtime made, but
// not to implement the interface, whose published table goes on.
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) = 0;
};

#undef MORVIK_SLOT

// {interface id} of each interface named here.
inline constexpr GUID IID_ICoreWebView2_3 = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
// The ids of the handlers serve QueryInterface in our own handler objects: each has to answer to
// its id and to that of IUnknown.
inline constexpr GUID IID_EnvironmentCompletedHandler = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_ControllerCompletedHandler = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID IID_WebMessageReceivedHandler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID IID_NavigationStartingHandler = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID IID_NewWindowRequestedHandler = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

// The runtime's export that creates an environment (what Microsoft's loader DLL calls).
using CreateEnvironmentExport = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type,
                                                             LPCWSTR user_data_folder, IUnknown* options,
                                                             EnvironmentCompletedHandler* handler);
// A narrow string, as GetProcAddress takes. The address found is cast to CreateEnvironmentExport,
// which the compiler cannot check, so name and signature belong together.
inline constexpr const char* CREATE_ENVIRONMENT_EXPORT = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace morvik::shell::webview2
