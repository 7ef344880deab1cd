// The Linux window shell: a GTK 3 window with a WebKitGTK view. The page's files are served
// under the app's own origin; calls arrive over a script message channel, run on the call
// queue's worker and come back on the GTK main loop.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/browser.hpp"
#include "morvik_core/text.hpp"
#include "shell/call_channel.hpp"
#include "shell/page_rules.hpp"
#include "shell/window_shell.hpp"

namespace fs = std::filesystem;

namespace morvik::shell {
namespace {

// The page posts to the handler of this name. The signal detail in create_view,
// "script-message-received::morvik", spells it out again, so the two must change together.
constexpr const char* MESSAGE_CHANNEL = "morvik";
// A crashed page is loaded again, but not in a loop when it keeps crashing.
constexpr gint64 RELOAD_PAUSE_MICROSECONDS = 10 * G_USEC_PER_SEC;

Logger log() { return get_logger("shell"); }

// What the worker's answers may reach; the view is cleared when the window goes away.
struct PageLink {
    // Set in start before the page loads and cleared in on_destroy. Null means there is no page
    // left to answer, and deliver_reply then drops the script.
    WebKitWebView* view = nullptr;
    // Counts committed page loads. Each call is stamped with the current value, which lets an
    // answer be matched to the page that asked.
    std::uint64_t page_load = 0;
};

// Allocated by the callbacks set in start and handed to the main loop as a raw pointer;
// deliver_reply takes it over and frees it.
struct PendingReply {
    std::shared_ptr<PageLink> link;
    std::optional<std::uint64_t> page_load;  // none: for whatever page is shown (progress)
    std::string script;
};

// One file dialog asked for by the call worker and shown on the UI thread.
struct ChooserRun {
    // The request and the parent are filled in before the run is handed to the UI thread. After
    // that the mutex guards done and chosen, the two fields that carry the result back to the
    // waiting worker.
    PathRequest request;
    GtkWidget* parent = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<fs::path> chosen;
};

// Runs on the UI thread as an idle callback. gtk_dialog_run spins a nested main loop, so the
// window goes on handling events while the dialog is open. The result is published under the mutex
// only after the dialog has been destroyed.
gboolean run_chooser(gpointer data) {
    auto* run = static_cast<ChooserRun*>(data);
    bool save = run->request.kind == PathRequest::Kind::save_file;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        run->request.title.c_str(), run->parent ? GTK_WINDOW(run->parent) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
        save ? "保存" : "选择", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Restricts the choice to local files, since the result is read back as a file name.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!run->request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, run->request.suggested_name.c_str());
    }
    // With an error code the check does not throw: a start folder that is missing or cannot be
    // examined is ignored, and the dialog opens where GTK chooses.
    std::error_code ec;
    if (!run->request.start.empty() && fs::is_directory(run->request.start, ec)) {
        gtk_file_chooser_set_current_folder(chooser, run->request.start.c_str());
    }
    // Kept in a local while the dialog is open, so the mutex stays free and choose_path can wake
    // up and look for a closed window.
    std::optional<fs::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = fs::path(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    {
        std::lock_guard lock(run->mutex);
        run->chosen = std::move(chosen);
        run->done = true;
    }
    // Wakes choose_path at once instead of at its next timed check.
    run->finished.notify_all();
    return G_SOURCE_REMOVE;
}

gboolean deliver_reply(gpointer data) {
    // Ownership is taken first, so the reply is freed even when it is not delivered.
    std::unique_ptr<PendingReply> reply(static_cast<PendingReply*>(data));
    const PageLink& link = *reply->link;
    // An answer for a page that has since been reloaded would meet another call's id.
    if (link.view && (!reply->page_load || link.page_load == *reply->page_load)) {
        // No callback is given, so the result of the script is not looked at.
        webkit_web_view_evaluate_javascript(link.view, reply->script.data(), static_cast<gssize>(reply->script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

// Hands the address to the default browser without holding up the window.
void open_in_default_browser(const std::string& uri) {
    // The address is captured by value because the detached thread may outlive the caller's
    // string. It touches neither the window nor the shell.
    std::thread([uri] {
        std::string failure;
        if (platform::open_in_browser(uri, failure)) {
            log()->info("已在默认浏览器中打开: {}", uri);
        } else {
            log()->warn("无法在默认浏览器中打开 {}: {}", uri, failure);
        }
    }).detach();
}

// Works in one pass over the raw text, so the ampersands it writes itself are not escaped again.
std::string escape_html(std::string_view raw) {
    std::string escaped;
    for (char c : raw) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
    // The G_IO_ERROR domain is what on_load_failed looks for to tell a missing page file from a
    // cancelled navigation. The request does not take over the error, so it is freed here.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The order of calls is initialise, expose, start. The window, the view and the WebKit callbacks
// belong to the UI thread, which runs gtk_main inside start. Calls run on the queue's worker, and
// their answers return to the UI thread as idle callbacks through the shared PageLink. In the
// other direction, choose_path sends a dialog to the UI thread and blocks the worker until it ends
// or the window closes.
class GtkWindowShell final : public WindowShell {
public:
    void initialise(const fs::path& frontend_folder) override {
        // Unlike gtk_init, this returns false without a display instead of ending the program, so
        // the caller gets an error it can show.
        if (!gtk_init_check(nullptr, nullptr)) {
            throw ShellError("无法连接到图形显示（未设置 DISPLAY 或显示不可用）");
        }
        // Made absolute now, so a later change of the current folder does not move the page's
        // root.
        root_ = fs::absolute(frontend_folder);
        // GLib runs this handler from the main loop and not in signal context, which is why it may
        // call GTK.
        g_unix_signal_add(SIGTERM, on_stop_signal, this);
        g_unix_signal_add(SIGINT, on_stop_signal, this);
        initialised_ = true;
    }

    void expose(Workspace& workspace, const std::vector<handlers::CallEntry>& table) override {
        // Only the addresses are stored, so both objects must still be there when start uses them.
        workspace_ = &workspace;
        table_ = &table;
    }

    void start(const WindowOptions& options) override {
        // No named mode is supported here: "edge" gets its own message and any other value is
        // unknown. Only an absent mode goes on.
        if (options.mode) {
            if (*options.mode == "edge") throw ShellError("当前平台没有 Microsoft Edge 浏览器引擎");
            throw ShellError("未知的窗口模式: " + *options.mode);
        }
        if (!initialised_ || !workspace_) throw ShellError("窗口外壳尚未初始化");

        auto link = link_;
        // The callback copies the shared pointer, so an answer still waiting in the main loop
        // holds a valid link after the window is gone.
        queue_ = std::make_unique<CallQueue>(*workspace_, *table_, [link](const PageCall& call, CallOutcome outcome) {
            auto* reply = new PendingReply{link, call.page_load, reply_script(call.id, outcome)};
            // g_idle_add may be called from any thread; the script itself runs later, on the UI
            // thread that owns the view.
            g_idle_add(deliver_reply, reply);
        });
        // Progress carries no load number, so it goes to whichever page is shown when it is
        // delivered.
        workspace_->set_progress_sink([link](const Json& event) {
            g_idle_add(deliver_reply, new PendingReply{link, std::nullopt, progress_script(event)});
        });
        workspace_->set_path_chooser([this](const Json& request) { return chosen_text(request); });

        WebKitWebView* view = create_view();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
        gtk_window_move(GTK_WINDOW(window_), options.left, options.top);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        // Set before loading starts, because on_script_message reads the page's address through
        // this link and refuses messages without it.
        link_->view = view;

        webkit_web_view_load_uri(view, page_address(options.page).c_str());
        gtk_widget_show_all(window_);
        // Blocks until on_destroy calls gtk_main_quit. Everything below runs with the window
        // already destroyed.
        gtk_main();

        // The window is gone; calls the user made before closing it still run to the end.
        {
            // Must come before finish: no main loop serves dialogs any more, so a call waiting in
            // choose_path would otherwise never return and finish would wait on it for good.
            std::lock_guard lock(chooser_mutex_);
            window_closed_ = true;  // a worker waiting on a dialog gives up within its next check
        }
        queue_->finish();
        queue_.reset();
        // The callbacks are removed only after the queue has finished, because calls still running
        // until then may use them.
        workspace_->set_progress_sink({});
        workspace_->set_path_chooser({});
    }

    bool has_path_chooser() const override { return true; }

    // Called on the worker, never on the UI thread: it would then wait for a dialog that its own
    // blocked loop cannot show.
    std::optional<fs::path> choose_path(const PathRequest& request) override {
        auto run = std::make_shared<ChooserRun>();
        run->request = request;
        run->parent = window_;
        {
            std::lock_guard lock(chooser_mutex_);
            if (window_closed_) return std::nullopt;
        }
        // The UI thread owns the dialog; it keeps its own reference until the dialog ends.
        auto* held = new std::shared_ptr<ChooserRun>(run);
        // The idle source owns a second shared pointer, which its destroy function deletes. The
        // run therefore outlives this call even if the wait below ends early while the dialog is
        // still open.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) { return run_chooser(static_cast<std::shared_ptr<ChooserRun>*>(data)->get()); },
                        held, [](gpointer data) { delete static_cast<std::shared_ptr<ChooserRun>*>(data); });
        std::unique_lock wait(run->mutex);
        // The flag is tested again after each wake, so a spurious one does no harm. Waiting in
        // slices of 200 ms lets the loop notice a window that closed without the dialog finishing.
        while (!run->done) {
            run->finished.wait_for(wait, std::chrono::milliseconds(200));
            std::lock_guard lock(chooser_mutex_);
            // Tested before done is looked at again, so a closed window wins over a choice that
            // arrived at the same moment.
            if (window_closed_) return std::nullopt;
        }
        return run->chosen;
    }

private:
    WebKitWebContext* web_context() {
        // The context is made once and reused, so the scheme is registered a single time.
        if (context_) return context_;
        // Ephemeral: the page keeps nothing outside the working folder.
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(context_, std::string(APP_SCHEME).c_str(), on_app_request, this, nullptr);
        // Pages of the custom scheme then count as a secure context, as pages served over TLS do.
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                              std::string(APP_SCHEME).c_str());
        return context_;
    }

    WebKitWebView* create_view() {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // Connected before the handler is registered, so that no message can arrive with nobody
        // listening.
        g_signal_connect(content, "script-message-received::morvik", G_CALLBACK(on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content, MESSAGE_CHANNEL);
        // The context and the content manager can only be given when the view is constructed,
        // hence g_object_new with properties.
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                                  "user-content-manager", content, nullptr));
        // The view holds its own reference by now; this drops the one from creation.
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        // The page's files are UTF-8; the scheme's responses carry no charset of their own.
        webkit_settings_set_default_charset(settings, "utf-8");
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "create", G_CALLBACK(on_create), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        return view;
    }

    // Serves one file of the front-end folder. resolve_page_file turns the address into a path
    // below root_ or gives none; a bad address, a folder, a missing file and a failed read all end
    // as a not-found error, and anything else is answered with status 200.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkWindowShell*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        auto file = resolve_page_file(self->root_, uri);
        if (!file) return finish_not_found(request, "无效的页面地址: " + text::to_valid_utf8(uri));
        std::error_code ec;
        std::optional<std::string> bytes;
        if (fs::is_regular_file(*file, ec)) {
            try {
                bytes = json_io::read_bytes(*file);
            } catch (const std::exception&) {
            }
        }
        if (!bytes) return finish_not_found(request, "未找到前端文件: " + text::path_to_utf8(*file));

        // g_bytes_new copies the data, so the response does not depend on the local string.
        GBytes* body = g_bytes_new(bytes->data(), bytes->size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        // WebKit takes the type from the headers once they are set: both must name it.
        std::string type = content_type_for(*file);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", CONTENT_SECURITY_POLICY.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // Drops this function's own references; the request keeps what it still needs to send the
        // body.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    // Checks run from the outside in: the page's address, then the message's type, then its
    // content. A message that fails one is logged and dropped, and the page gets no answer. Calls
    // that pass are stamped with the current load and queued, so the UI thread does not run them.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<GtkWindowShell*>(data);
        const char* page = self->link_->view ? webkit_web_view_get_uri(self->link_->view) : nullptr;
        if (!page || !is_app_address(page)) {
            log()->warn("拒绝来自非应用页面的调用: {}", page ? text::to_valid_utf8(page) : "");
            return;
        }
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) {
            log()->warn("忽略无法识别的页面消息: 消息必须是文本");
            return;
        }
        // jsc_value_to_string returns a new string that the caller must free, so it is copied
        // before g_free.
        gchar* message = jsc_value_to_string(value);
        std::string text(message ? message : "");
        g_free(message);
        try {
            PageCall call = read_page_call(std::move(text));
            // Without the stamp, deliver_reply could not tell an answer for this page from one
            // meant for an earlier load.
            call.page_load = self->link_->page_load;
            self->queue_->submit(std::move(call));
        } catch (const std::invalid_argument& error) {
            log()->warn("忽略无法识别的页面消息: {}", error.what());
        }
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        // FALSE leaves other decisions, such as those on responses, to WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = text::to_valid_utf8(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        NavigationVerdict verdict = judge_navigation(uri);
        // Only a navigation in this view may go ahead. An app address that asks for a new window
        // also falls through and is blocked.
        if (verdict == NavigationVerdict::stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // The view never follows an outside address itself; at most the default browser gets it.
        webkit_policy_decision_ignore(decision);
        if (verdict == NavigationVerdict::open_in_browser) {
            open_in_default_browser(uri);
        } else {
            log()->warn("已阻止页面打开: {}", uri);
        }
        return TRUE;
    }

    // Every new window is decided in on_decide_policy; none is ever created here.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // At commit the new document replaces the old one. The first page is load 1; after a
        // reload the count is 2, and answers still stamped 1 are dropped.
        if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<GtkWindowShell*>(data)->link_->page_load;
    }

    // A page that cannot load (web/ incomplete) says so in the window instead of staying blank.
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
        bool ours = error->domain == G_IO_ERROR && is_app_address(uri);
        if (!ours) return FALSE;  // a cancelled or refused navigation: the page stays as it is
        log()->error("无法加载页面 {}: {}", text::to_valid_utf8(uri), text::to_valid_utf8(error->message));
        std::string html =
            "<!doctype html><meta charset=\"utf-8\"><title>morvik</title>"
            "<body style=\"font:16px sans-serif;margin:48px;color:#333\"><h2>无法打开程序页面</h2><p>" +
            escape_html(text::to_valid_utf8(error->message)) +
            "</p><p>请确认程序工作目录中的 web 文件夹完整（包含 index.html），然后重新启动程序。</p></body>";
        // The failed address is passed along, so the view still reports it as the address of the
        // error page.
        webkit_web_view_load_alternate_html(view, html.c_str(), uri, nullptr);
        return TRUE;
    }

    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* self = static_cast<GtkWindowShell*>(data);
        // The monotonic clock is not moved by changes to the system time, so the pause cannot be
        // stretched or skipped.
        gint64 now = g_get_monotonic_time();
        // Zero means no reload yet. After a reload at 100 s, a crash at 105 s is only logged and
        // one at 111 s reloads again, since a skipped reload leaves last_reload_ as it was.
        bool reload = self->last_reload_ == 0 || now - self->last_reload_ > RELOAD_PAUSE_MICROSECONDS;
        log()->error("页面进程意外结束 (原因 {}){}", static_cast<int>(reason), reload ? "，正在重新加载页面" : "");
        if (reload) {
            self->last_reload_ = now;
            webkit_web_view_reload(view);
        }
    }

    static gboolean on_stop_signal(gpointer data) {
        auto* self = static_cast<GtkWindowShell*>(data);
        // Closes the window the way the user would, which leads to on_destroy. There is no window
        // before start creates one or after it is destroyed, and the signal then does nothing.
        if (self->window_) gtk_window_close(GTK_WINDOW(self->window_));
        // Keeps the source installed, so later signals are handled too.
        return G_SOURCE_CONTINUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkWindowShell*>(data);
        // Cleared before the loop quits, so answers that arrive from now on find no view and are
        // dropped.
        self->link_->view = nullptr;
        self->window_ = nullptr;
        gtk_main_quit();
    }

    fs::path root_;
    Workspace* workspace_ = nullptr;
    const std::vector<handlers::CallEntry>* table_ = nullptr;
    bool initialised_ = false;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    std::shared_ptr<PageLink> link_ = std::make_shared<PageLink>();
    // Exists only while start runs; messages arrive from gtk_main, between its creation and its
    // reset.
    std::unique_ptr<CallQueue> queue_;
    gint64 last_reload_ = 0;
    // Guards window_closed_, which the UI thread sets and the worker reads. choose_path takes it
    // while holding the run's mutex, so nothing may lock the two the other way round.
    std::mutex chooser_mutex_;
    bool window_closed_ = false;

    // The page's request ({"kind", "title", "start", "suggested_name"}) through choose_path.
    std::optional<std::string> chosen_text(const Json& request) {
        PathRequest wanted;
        // Only "save" asks for a file to save; any other text, or no kind at all, means a folder.
        wanted.kind = request.value("kind", "folder") == "save" ? PathRequest::Kind::save_file : PathRequest::Kind::folder;
        wanted.title = request.value("title", wanted.kind == PathRequest::Kind::folder ? "选择文件夹" : "保存文件");
        std::string start = request.value("start", "");
        // A start that is not valid UTF-8 is ignored, which leaves the path empty and the opening
        // folder to the platform.
        if (!start.empty() && text::is_valid_utf8(start)) wanted.start = text::utf8_to_path(start);
        wanted.suggested_name = request.value("suggested_name", "");
        auto chosen = choose_path(wanted);
        if (!chosen) return std::nullopt;
        return text::path_to_utf8(*chosen);
    }
};

}  // namespace

bool show_message_box(const std::string& title, const std::string& message) {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // The message goes in as an argument to "%s", so percent signs in it are shown as they are.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Runs its own loop until the box is closed, so no gtk_main is needed around it. However the
    // user closes it, the answer is true.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
}

std::unique_ptr<WindowShell> create_window_shell() { return std::make_unique<GtkWindowShell>(); }

}  // namespace morvik::shell
