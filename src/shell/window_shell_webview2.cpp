// The Windows window shell: a Win32 window with a WebView2 view of the installed Evergreen
// runtime, found and loaded without Microsoft's loader DLL. The page is served from the
// front-end folder under a virtual host; calls arrive as web messages, run on the call
// queue's worker and come back on the window's thread as scripts. Without the runtime the
// page opens in an app window of the installed Edge or Chrome, served on loopback.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include <fmt/format.h>
#include <windows.h>
#include <shellapi.h>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/stop_requests.hpp"
#include "morvik_core/text.hpp"
#include "shell/browser_app_window.hpp"
#include "shell/call_channel.hpp"
#include "shell/loopback_page.hpp"
#include "shell/page_rules.hpp"
#include "shell/registry_win32.hpp"
#include "shell/webview2_abi.hpp"
#include "shell/webview2_rules.hpp"
#include "shell/window_shell.hpp"

namespace fs = std::filesystem;

namespace morvik::shell {
namespace {

using namespace webview2;

// Runs the program's window and carries traffic between its web page and the call queue. start()
// picks a browser app window or the embedded view; for the view, run_window creates the window,
// asks the runtime for an environment and then a controller, and pumps messages until the window
// is destroyed. attach() wires the page's events, and its messages go through route_message to the
// queue. Replies and progress are posted back as WM_MORVIK_REPLY, so the view is touched on the
// window's thread alone. initialise() and expose() must both come before start().
constexpr UINT WM_MORVIK_REPLY = WM_APP + 1;
constexpr const wchar_t* WINDOW_CLASS = L"morvik_window";

// The logger is fetched on the first call rather than at program load, and that one instance is
// then copied out to each caller.
Logger log() {
    static Logger instance = get_logger("shell");
    return instance;
}

std::wstring wide(std::string_view utf8) { return text::utf8_to_path(utf8).wstring(); }
// A null pointer gives an empty string. The event handlers rely on this: they don't check
// get_Source or get_Uri, so a failed call leaves the CoString null and the address reads as empty.
std::string utf8(const wchar_t* text) { return text ? text::path_to_utf8(fs::path(text)) : std::string(); }

// A string the runtime allocated for us: ours to free.
struct CoString {
    LPWSTR text = nullptr;
    ~CoString() { CoTaskMemFree(text); }
};

// A COM object with one Invoke, forwarding to a function: the handlers the runtime calls back.
template <typename Interface, typename... Arguments>
class Callback final : public Interface {
public:
    using Function = std::function<HRESULT(Arguments...)>;
    // The iid is passed in because the template can't derive it from Interface; QueryInterface
    // answers to this id and to IUnknown, and refuses the rest.
    Callback(const GUID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *object = static_cast<Interface*>(this);
            // A pointer handed out through QueryInterface carries its own reference, which the
            // receiver must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object, count_ included, no longer exists
        // after delete this.
        ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        // Nothing may leave a COM call.
        try {
            return function_(arguments...);
        } catch (const std::exception& error) {
            log()->error("窗口事件处理失败: {}", error.what());
            return E_FAIL;
        }
    }

private:
    GUID iid_;
    Function function_;
    // Starts at 1 for whoever made the object. Each make_callback is therefore paired with one
    // Release after registration, which leaves the runtime's own references to keep the handler
    // alive.
    std::atomic<ULONG> count_{1};
};

// type_identity_t keeps the function parameter out of template deduction, so a lambda can be
// passed directly and converts to std::function. The argument types have to be spelled out at the
// call.
template <typename Interface, typename... Arguments>
Interface* make_callback(const GUID& iid, std::type_identity_t<std::function<HRESULT(Arguments...)>> function) {
    return new Callback<Interface, Arguments...>(iid, std::move(function));
}

// COM references released on scope exit.
template <typename T>
struct Held {
    // Filled through its address by calls that return a counted reference, so no AddRef is made
    // here; a pointer that stays null is skipped on destruction.
    T* pointer = nullptr;
    ~Held() {
        if (pointer) pointer->Release();
    }
    T* operator->() const { return pointer; }
};

void open_in_default_browser(const std::string& uri) {
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; smaller values are error codes, such as
    // 2 for a file that wasn't found.
    if (result > 32) {
        log()->info("已在默认浏览器中打开: {}", uri);
    } else {
        log()->warn("无法在默认浏览器中打开 {}: 错误 {}", uri, static_cast<long long>(result));
    }
}

// Allocated on the sending thread and passed through the window's message queue as a raw pointer.
// post_reply frees it if posting fails; otherwise deliver takes ownership.
struct PendingReply {
    std::optional<std::uint64_t> page_load;  // none: for whatever page is shown (progress)
    std::string script;
};

class WebView2Shell final : public WindowShell {
public:
    void initialise(const fs::path& frontend_folder) override {
        // Made absolute here so that a later change of the current directory doesn't move the
        // folder the page is served from.
        root_ = fs::absolute(frontend_folder);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &WebView2Shell::window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Win32 expects a system colour used as a class brush to be given as its index plus one.
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = WINDOW_CLASS;
        // A class left by an earlier initialise() in the same process is accepted, so calling it
        // twice is not an error.
        if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            throw ShellError("无法注册程序窗口");
        }
        platform::take_stop_requests();
        initialised_ = true;
    }

    // Only the addresses are kept, so the workspace and the table must outlive start(), which
    // hands both to the call queue.
    void expose(Workspace& workspace, const std::vector<handlers::CallEntry>& table) override {
        workspace_ = &workspace;
        table_ = &table;
    }

    void start(const WindowOptions& options) override {
        if (!initialised_ || !workspace_) throw ShellError("窗口外壳尚未初始化");
        // No mode means the browser app window, which needs neither the runtime nor the Win32
        // window below. Any mode other than "edge" is refused, and a missing runtime throws here
        // instead of switching to the browser.
        if (!options.mode) return run_in_browser_window(*workspace_, root_, options);
        if (*options.mode != "edge") throw ShellError("未知的窗口模式: " + *options.mode);
        std::optional<Runtime> runtime = find_runtime(read_registry, is_file);
        if (!runtime) throw ShellError("未找到 Microsoft Edge WebView2 运行时");
        HMODULE library = LoadLibraryW(runtime->client_library.c_str());
        // A library that doesn't load and an export that isn't found both leave create null, so
        // the single check below covers the two. The library is not unloaded, because its code
        // keeps running for as long as the view exists.
        auto create = library ? reinterpret_cast<CreateEnvironmentExport>(
                                    reinterpret_cast<void*>(GetProcAddress(library, CREATE_ENVIRONMENT_EXPORT)))
                              : nullptr;
        if (!create) throw ShellError("无法加载 WebView2 运行时: " + text::path_to_utf8(runtime->client_library));
        log()->info("使用 WebView2 运行时 {}", utf8(runtime->version.c_str()));
        run_window(options, create);
    }

private:
    void run_window(const WindowOptions& options, CreateEnvironmentExport create) {
        // WebView2 needs a single-threaded apartment with a message loop. The result is kept
        // because CoUninitialize may only balance a successful call; S_FALSE, for an apartment
        // already initialised, counts as one.
        HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The last argument, this, comes back in WM_NCCREATE, where window_procedure stores it
        // with the window.
        window_ = CreateWindowExW(0, WINDOW_CLASS, wide(options.title).c_str(), WS_OVERLAPPEDWINDOW, options.left,
                                  options.top, options.width, options.height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
        if (!window_) throw ShellError("无法创建程序窗口");
        // The lambdas below capture this copy of the handle and not the member, because they run
        // on other threads and closed() sets window_ to null.
        HWND window = window_;
        // Only the thread that owns a window may destroy it, so the waiting thread posts WM_CLOSE
        // instead. It is detached because the wait may never end if no stop is requested.
        std::thread([window] {
            platform::wait_for_stop_request();
            PostMessageW(window, WM_CLOSE, 0, 0);
        }).detach();

        queue_ = std::make_unique<CallQueue>(*workspace_, *table_, [window](const PageCall& call, CallOutcome outcome) {
            post_reply(window, new PendingReply{call.page_load, reply_script(call.id, outcome)});
        });
        // Progress carries no page load, so deliver shows it on whatever page is open at that
        // moment.
        workspace_->set_progress_sink(
            [window](const Json& event) { post_reply(window, new PendingReply{std::nullopt, progress_script(event)}); });

        // The view's own data (cache, storage) stays in the working folder.
        std::wstring data_folder = workspace_->at("cache/webview2").wstring();
        std::string page = webview2::page_address(options.page);
        // Start-up is a chain of callbacks: the environment handler requests the controller, and
        // the controller handler calls attach. They arrive through the message loop further down,
        // so nothing here waits for them. The page address is captured by value because the
        // handlers run later.
        auto* created = make_callback<EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_EnvironmentCompletedHandler, [this, page](HRESULT status, ICoreWebView2Environment* environment) {
                if (FAILED(status) || !environment) return fail_start("WebView2 运行时无法启动", status);
                auto* ready = make_callback<ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                    IID_ControllerCompletedHandler, [this, page](HRESULT status, ICoreWebView2Controller* controller) {
                        if (FAILED(status) || !controller) return fail_start("无法创建网页视图", status);
                        return attach(controller, page);
                    });
                HRESULT result = environment->CreateCoreWebView2Controller(window_, ready);
                ready->Release();
                return result;
            });
        HRESULT result = create(true, 0, data_folder.c_str(), nullptr, created);
        created->Release();
        if (FAILED(result)) fail_start("WebView2 运行时无法启动", result);

        ShowWindow(window_, SW_SHOWNORMAL);
        MSG message;
        // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with 0 ends the loop in
        // both cases, where a plain truth test would spin on -1.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The window is gone; calls the user made before closing it still run to the end.
        queue_->finish();
        queue_.reset();
        // Cleared only after the queue has finished, since calls still running may report
        // progress. Replies posted to the destroyed window fail, and post_reply frees them.
        workspace_->set_progress_sink({});
        if (SUCCEEDED(apartment)) CoUninitialize();
        // A start failure is noted inside a COM callback, where it can't be thrown. It is raised
        // here, after the clean-up, so that start()'s caller receives it.
        if (start_failed_) throw ShellError(start_failure_);
    }

    // Returns S_OK so that a handler can end with this call. DestroyWindow runs closed() before it
    // returns, which posts the quit message; the loop then ends and run_window throws the stored
    // text.
    HRESULT fail_start(const std::string& what, HRESULT status) {
        start_failed_ = true;
        // HRESULT is signed, so the cast is what makes E_FAIL print as 0x80004005 and not as a
        // negative number.
        start_failure_ = fmt::format("{} (0x{:08X})", what, static_cast<unsigned long>(status));
        log()->error("{}", start_failure_);
        if (window_) DestroyWindow(window_);
        return S_OK;
    }

    HRESULT attach(ICoreWebView2Controller* controller, const std::string& page) {
        // The handler's argument is only borrowed from the runtime, so keeping it needs a
        // reference of our own, which closed() gives back. The view below is returned already
        // counted and needs none.
        controller->AddRef();
        controller_ = controller;
        ICoreWebView2* view = nullptr;
        if (FAILED(controller->get_CoreWebView2(&view)) || !view) return fail_start("无法创建网页视图", E_FAIL);
        view_ = view;

        Held<ICoreWebView2Settings> settings;
        // Failing to get the settings doesn't stop the start; the view then runs with its
        // defaults.
        if (SUCCEEDED(view->get_Settings(&settings.pointer)) && settings.pointer) {
            settings->put_AreDevToolsEnabled(FALSE);
            settings->put_AreHostObjectsAllowed(FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            settings->put_IsWebMessageEnabled(TRUE);
        }
        // The front-end folder under the virtual host (runtime 1.0.864 and later).
        Held<ICoreWebView2_3> mapping;
        // The order matters: the mapping call runs only once QueryInterface has filled the
        // pointer. A runtime too old for this interface fails here, and the user is told to
        // update.
        if (FAILED(view->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(&mapping.pointer))) ||
            FAILED(mapping->SetVirtualHostNameToFolderMapping(wide(VIRTUAL_HOST).c_str(), root_.c_str(),
                                                               HostResourceAccess::deny_cors))) {
            return fail_start("WebView2 运行时版本过旧，请更新", E_NOINTERFACE);
        }

        // The handlers are never removed one by one, so a single token is overwritten by each
        // registration. All three are registered before Navigate, so the first page load is
        // already judged and counted.
        Token token{};
        auto* messages = make_callback<WebMessageReceivedHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_WebMessageReceivedHandler, [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
                CoString source, text;
                arguments->get_Source(&source.text);
                std::optional<std::string> message;
                // The call fails when the page posts something other than a string. The message
                // then stays empty, and route_message gets it as nullopt.
                if (SUCCEEDED(arguments->TryGetWebMessageAsString(&text.text)) && text.text) message = utf8(text.text);
                RoutedMessage routed = route_message(utf8(source.text), std::move(message), page_load_);
                if (routed.call) {
                    // The call is only queued here. Running it inside the handler would hold up
                    // the window's thread, and with it painting and input.
                    queue_->submit(std::move(*routed.call));
                } else {
                    log()->warn("{}", routed.refusal);
                }
                return S_OK;
            });
        view->add_WebMessageReceived(messages, &token);
        messages->Release();

        auto* navigation = make_callback<NavigationStartingHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            IID_NavigationStartingHandler, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                CoString uri;
                arguments->get_Uri(&uri.text);
                // The same valid UTF-8 text is judged, logged and opened, so the decision and the
                // action concern one address.
                std::string address = text::to_valid_utf8(utf8(uri.text));
                if (judge(address) == NavigationVerdict::stay) {
                    ++page_load_;  // answers for the page being left must not reach the new one
                    return S_OK;
                }
                // Cancelling keeps the current page, so page_load_ stays as it is and answers
                // still on their way reach that page.
                arguments->put_Cancel(TRUE);
                send_elsewhere(address);
                return S_OK;
            });
        view->add_NavigationStarting(navigation, &token);
        navigation->Release();

        // Every new window is decided here; none is ever opened inside the program.
        auto* windows = make_callback<NewWindowRequestedHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_NewWindowRequestedHandler, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
                CoString uri;
                arguments->get_Uri(&uri.text);
                arguments->put_Handled(TRUE);
                send_elsewhere(text::to_valid_utf8(utf8(uri.text)));
                return S_OK;
            });
        view->add_NewWindowRequested(windows, &token);
        windows->Release();

        // The window was probably sized before the controller existed, when fit_view had nothing
        // to move, so the view gets its first bounds here.
        fit_view();
        controller->put_IsVisible(TRUE);
        view->Navigate(wide(page).c_str());
        return S_OK;
    }

    // Opens only addresses judged open_in_browser. A new window asking for one of the program's
    // own pages, judged stay, is therefore blocked and logged as well.
    static void send_elsewhere(const std::string& address) {
        if (judge(address) == NavigationVerdict::open_in_browser) {
            open_in_default_browser(address);
        } else {
            log()->warn("已阻止页面打开: {}", address);
        }
    }

    void fit_view() {
        if (!controller_) return;
        RECT bounds{};
        GetClientRect(window_, &bounds);
        controller_->put_Bounds(bounds);
    }

    // Once posting succeeds the window procedure owns the reply, so the sender must not touch it
    // again.
    static void post_reply(HWND window, PendingReply* reply) {
        if (!PostMessageW(window, WM_MORVIK_REPLY, 0, reinterpret_cast<LPARAM>(reply))) delete reply;
    }

    void deliver(std::unique_ptr<PendingReply> reply) {
        // An answer for a page that has since been reloaded would meet another call's id.
        if (!view_ || (reply->page_load && *reply->page_load != page_load_)) return;
        view_->ExecuteScript(wide(reply->script).c_str(), nullptr);
    }

    // Runs on WM_DESTROY. The pointers are set to null because fit_view, deliver and fail_start
    // test them and may still be called while the window is going away.
    void closed() {
        if (controller_) {
            controller_->Close();
            controller_->Release();
            controller_ = nullptr;
        }
        if (view_) {
            view_->Release();
            view_ = nullptr;
        }
        window_ = nullptr;
        PostQuitMessage(0);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // WM_NCCREATE is where the object pointer first becomes available. Messages that come
        // earlier, such as WM_GETMINMAXINFO, find none and get the default handling below.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
            case WM_SIZE: self->fit_view(); return 0;
            case WM_MORVIK_REPLY: self->deliver(std::unique_ptr<PendingReply>(reinterpret_cast<PendingReply*>(lparam))); return 0;
            // Log-off and shut-down close the window as the user would.
            case WM_QUERYENDSESSION: return TRUE;
            case WM_ENDSESSION:
                // wparam is zero when the session end was called off, and then the window stays
                // open.
                if (wparam) DestroyWindow(window);
                return 0;
            case WM_CLOSE: DestroyWindow(window); return 0;
            case WM_DESTROY: self->closed(); return 0;
            default: return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    fs::path root_;
    Workspace* workspace_ = nullptr;
    const std::vector<handlers::CallEntry>* table_ = nullptr;
    bool initialised_ = false;
    HWND window_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* view_ = nullptr;
    // Read and raised on the window's thread only, so it needs no lock.
    std::uint64_t page_load_ = 0;
    std::unique_ptr<CallQueue> queue_;
    bool start_failed_ = false;
    std::string start_failure_;
};

}  // namespace

bool show_message_box(const std::string& title, const std::string& message) {
    // MessageBoxW returns 0 when the box could not be shown, so false means the user has not seen
    // the message.
    return MessageBoxW(nullptr, wide(message).c_str(), wide(title).c_str(), MB_OK | MB_ICONINFORMATION) != 0;
}

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<WebView2Shell>(); }

}  // namespace morvik::shell
