#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/builtin_scheme.h"
#include "shell/call_message.h"
#include "shell/channel_floor.h"
#include "shell/main_loop_queue.h"
#include "shell/page_scripts.h"
#include "shell/url.h"

namespace velmora {
namespace {

constexpr const char* kHandlerName = "velmora";
// The bridge's script world: the pages' own scripts never run in it.
constexpr const char* kBridgeWorld = "velmora-bridge";
// The memory this process's script engine sizes its collections by.
constexpr gsize kScriptEngineRam = 64 << 20;

// Hands one answer's text to the page; on the main thread only.
void deliver_answer(WebKitScriptMessageReply* reply, JSCContext* context, Result<AnswerText> text) {
  if (text.ok()) {
    // From bytes: two to three times faster than from a C string for a long
    // text (a catalogue's parts). The bytes own the text: no copy of it.
    auto* owned = new AnswerText(std::move(text.value()));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<AnswerText*>(text); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, text.error().c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

// A sink that may be called from any thread. The answer's JSON text is made
// where the answer was made, off the main loop for the services; the answer
// then goes out on the main loop through `answers`, ahead of its idle work.
// Answers leave in the order they were made: one made on the main loop first
// sends those still queued. Never g_main_context_invoke: once the loop has
// ended nobody owns the context, and a worker would then acquire it and touch
// the view itself. Answers queued after the loop has ended are never sent.
Reply::Sink main_loop_sink(WebKitScriptMessageReply* reply, JSCContext* context,
                           std::shared_ptr<MainLoopQueue> answers) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return [reply, context, answers = std::move(answers)](Result<Json> result) {
    Result<AnswerText> text =
        result.ok() ? Result<AnswerText>(take_answer(std::move(result).value())) : fail(result.error());
    if (g_main_context_is_owner(g_main_context_default())) {
      answers->run_queued();
      deliver_answer(reply, context, std::move(text));
    } else {
      answers->post(
          [reply, context, text = std::move(text)]() mutable { deliver_answer(reply, context, std::move(text)); });
    }
  };
}

// A launcher's startup id ends in "_TIME" and the time of the click that
// asked for the window: the desktop lets a window come to the front for it.
guint32 startup_time(const std::string& startup_id) {
  const auto at = startup_id.rfind("_TIME");
  if (at == std::string::npos) return GDK_CURRENT_TIME;
  char* end = nullptr;
  const unsigned long long time = std::strtoull(startup_id.c_str() + at + 5, &end, 10);
  if (end == startup_id.c_str() + at + 5 || *end != '\0' || time > G_MAXUINT32) return GDK_CURRENT_TIME;
  return static_cast<guint32>(time);
}

std::string origin_of(const char* uri) {
  if (!uri) return "";
  auto parsed = parse_url(uri);
  if (!parsed || !parsed->has_authority) return "";
  std::string origin = parsed->scheme + "://" + parsed->host;
  if (parsed->port >= 0 && parsed->port != default_port(parsed->scheme)) origin += ":" + std::to_string(parsed->port);
  return origin;
}

}  // namespace

struct Shell::Impl {
  Shell* owner = nullptr;
  IpcRouter* router = nullptr;
  // Shared with every call's sink, which a worker may still hold when the shell is gone.
  std::shared_ptr<MainLoopQueue> answers = std::make_shared<MainLoopQueue>();
  AssetTable table{std::span<const BuiltinFile>{}};
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool closed = false;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Reply answer(main_loop_sink(reply, jsc_value_get_context(value), self->answers));
    if (!jsc_value_is_string(value)) {
      answer.reject("invalid call message");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto call = decode_bridge_message(text ? text : "");
    g_free(text);
    if (!call) {
      answer.reject(call.error());
      return TRUE;
    }
    call->window_label = self->owner->config_.window_label;
    // A frame's origin as its script saw it must also be what the view shows
    // (an about:blank page takes on its opener's origin; a navigation may have
    // moved on since the call was made).
    if (call->origin != origin_of(webkit_web_view_get_uri(self->view))) call->origin.clear();
    self->router->route(call.value(), answer);
    return TRUE;
  }

  // The window only ever shows the built-in pages: remote code never gets the bridge.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (origin_of(uri) == self->owner->origin() || target == "about:blank"))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->closed = true;
    gtk_main_quit();
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->window) gtk_widget_destroy(self->window);
  }

  // The session may ask for the view before the loop's first idle turn has made it.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->view) self->create_window();
    return self->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }

  void create_window() {
    if (view) return;
    const ShellConfig& config = owner->config_;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    if (config.icon_rgba.size() == 32 * 32 * 4) {
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                                 nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "is-controlled-by-automation", config.automation ? TRUE : FALSE, nullptr));
    // The pages are flat forms and a grid: drawn without accelerated
    // compositing the web process holds about 230 MiB less at 50,000
    // products and the first card paints sooner.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (config.automation) {
      // Test runs read the pages' diagnostic lines from the program's output.
      webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    std::string start = owner->origin() + "/" + config.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  static gboolean on_loop_started(gpointer data) {
    static_cast<Impl*>(data)->create_window();
    return G_SOURCE_REMOVE;
  }
};

Shell::Shell(ShellConfig config, IpcRouter& router) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->router = &router;
  impl_->table = AssetTable(config_.files);
}

Shell::~Shell() = default;

WindowState Shell::present(const std::string& startup_id) {
  Impl& impl = *impl_;
  if (impl.closed) return WindowState::Closed;
  // Not made yet: it is shown and focused when it is.
  if (!impl.window) return WindowState::Open;
  if (!startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(impl.window), startup_id.c_str());
  gtk_window_present_with_time(GTK_WINDOW(impl.window), startup_time(startup_id));
  // Sent now, so that the window is in front by the time the asker hears so.
  gdk_display_flush(gtk_widget_get_display(impl.window));
  return WindowState::Open;
}

Result<void> Shell::run() {
  // This process runs no script of its own: its script engine only holds the
  // bridge's messages and answers, megabytes each for a catalogue. Told that
  // the machine is small, it collects them after some tens of MiB instead of
  // letting the garbage grow with the machine's memory. Before any context exists.
  jsc_options_set_size("forceRAMSize", kScriptEngineRam);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  Impl& impl = *impl_;
  impl.context = webkit_web_context_get_default();
  register_builtin_scheme(impl.context, config_.scheme, &impl.table);
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started", G_CALLBACK(Impl::on_automation_started), &impl);
  }
  impl.content = webkit_user_content_manager_new();
  const std::string values = platform_script(config_.platform_name) + config_folder_script(config_.config_folder);
  WebKitUserScript* platform = webkit_user_script_new(values.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl.content, platform);
  webkit_user_script_unref(platform);
  // In every frame, so that a frame's call gets its refusal instead of no answer at all.
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(bridge_script(kHandlerName).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl.content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(impl.content, "script-message-with-reply-received::velmora", G_CALLBACK(Impl::on_message), &impl);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl.content, kHandlerName, kBridgeWorld);
  if (config_.automation) install_channel_floors(impl.content, kBridgeWorld);

  g_idle_add(Impl::on_loop_started, &impl);
  gtk_main();
  impl.closed = true;
  g_object_unref(impl.content);
  return {};
}

}  // namespace velmora
