#include "tray_texts.hpp"

#include <array>
#include <cstdio>

namespace quorvel {

using Json = nlohmann::json;

namespace {

constexpr TrayLabels kEnglish{
    "Connection", "Application", "Disconnected", "Connection failed", "Connect", "Disconnect", "Show window", "Rules",
    "Global", "Direct", "Disconnect and quit", "Mode", "Upload", "Download", "System proxy", "Core running",
};
constexpr TrayLabels kSimplifiedChinese{
    "连接状态", "应用", "未连接", "连接失败", "连接", "断开连接", "显示窗口", "规则",
    "全局", "直连", "断开并退出", "代理模式", "上传", "下载", "系统代理", "内核运行中",
};
constexpr TrayLabels kTraditionalChinese{
    "連線狀態", "應用程式", "未連線", "連線失敗", "連線", "中斷連線", "顯示視窗", "規則",
    "全域", "直連", "中斷並結束", "代理模式", "上傳", "下載", "系統代理", "核心執行中",
};
constexpr TrayLabels kJapanese{
    "接続状態", "アプリ", "未接続", "接続に失敗", "接続", "切断", "ウィンドウを表示", "ルール",
    "グローバル", "ダイレクト", "切断して終了", "モード", "アップロード", "ダウンロード", "システムプロキシ", "コア実行中",
};
constexpr TrayLabels kKorean{
    "연결 상태", "앱", "연결되지 않음", "연결 실패", "연결", "연결 해제", "창 표시", "규칙",
    "전체", "직접", "연결 해제 후 종료", "모드", "업로드", "다운로드", "시스템 프록시", "코어 실행 중",
};
constexpr TrayLabels kRussian{
    "Подключение", "Приложение", "Не подключено", "Ошибка подключения", "Подключить", "Отключить", "Показать окно",
    "Правила", "Глобально", "Напрямую", "Отключить и выйти", "Режим", "Отправка", "Загрузка", "Системный прокси",
    "Ядро запущено",
};

struct Column {
    std::string_view locale;
    const TrayLabels* labels;
    std::string_view island;
};

constexpr std::array<Column, 5> kColumns{{
    {"zh-CN", &kSimplifiedChinese, "速度悬浮岛"},
    {"zh-TW", &kTraditionalChinese, "速度浮動視窗"},
    {"ja", &kJapanese, "速度フローティング表示"},
    {"ko", &kKorean, "속도 플로팅 창"},
    {"ru", &kRussian, "Плавающий индикатор скорости"},
}};

const Column* column(std::string_view locale) {
    for (const Column& c : kColumns) {
        if (c.locale == locale) return &c;
    }
    return nullptr;
}

constexpr std::string_view kProductPrefix = "Quorvel Apps · ";
constexpr std::string_view kJoin = " · ";
constexpr std::string_view kAbsentRate = "—";

std::string text_or(const Json& snapshot, const char* key, std::string_view fallback) {
    auto it = snapshot.find(key);
    if (it != snapshot.end() && it->is_string()) return it->get<std::string>();
    return std::string(fallback);
}

bool is_true(const Json& snapshot, const char* key) {
    auto it = snapshot.find(key);
    return it != snapshot.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::uint64_t> rate(const Json& snapshot, const char* key) {
    auto it = snapshot.find(key);
    if (it == snapshot.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

std::string_view mode_name(const TrayStatus& status, const TrayLabels& labels) {
    if (status.mode == "global") return labels.global_mode;
    if (status.mode == "direct") return labels.direct_mode;
    return labels.rule_mode;
}

}  // namespace

const TrayLabels& tray_labels(std::string_view locale) {
    const Column* c = column(locale);
    return c ? *c->labels : kEnglish;
}

std::string_view speed_island_title(std::string_view locale) {
    const Column* c = column(locale);
    return c ? c->island : "Speed island";
}

TrayStatus parse_core_status(const Json& snapshot) {
    TrayStatus status;
    if (!snapshot.is_object()) return status;
    status.phase = text_or(snapshot, "phase", "disconnected");
    status.mode = text_or(snapshot, "mode", "rule");
    status.selected = text_or(snapshot, "selected", "");
    if (is_true(snapshot, "tun")) {
        status.route = TrayRoute::Tun;
    } else if (is_true(snapshot, "system_proxy")) {
        status.route = TrayRoute::SystemProxy;
    }
    auto stats = snapshot.find("stats");
    bool traffic = stats != snapshot.end() && stats->is_object() && is_true(*stats, "traffic_available");
    if (status.phase == "connected" && traffic) {
        status.upload = rate(snapshot, "upload");
        status.download = rate(snapshot, "download");
    }
    return status;
}

std::string status_label(const TrayStatus& status, const TrayLabels& labels) {
    if (status.phase == "failed") return std::string(labels.failed);
    if (status.phase != "connected") return std::string(labels.disconnected);
    switch (status.route) {
        case TrayRoute::Tun: return "TUN";
        case TrayRoute::SystemProxy: return std::string(labels.system_proxy);
        case TrayRoute::CoreOnly: break;
    }
    return std::string(labels.core_running);
}

std::string format_rate(std::uint64_t v) {
    if (v < 1024) return std::to_string(v) + " B/s";
    static constexpr std::array<std::string_view, 6> kUnits{"KB/s", "MB/s", "GB/s", "TB/s", "PB/s", "EB/s"};
    double value = static_cast<double>(v) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    // Exact halves go to the even digit, as the C library's formatting does.
    char number[32];
    std::snprintf(number, sizeof number, value < 10.0 ? "%.1f" : "%.0f", value);
    return std::string(number) + " " + std::string(kUnits[unit]);
}

std::vector<TrayMenuEntry> tray_menu(const TrayStatus& status, std::string_view locale, bool island_on,
                                     bool island_available) {
    const TrayLabels& l = tray_labels(locale);
    std::string label = status_label(status, l);
    bool connected = status.phase == "connected";
    std::string info = connected && !status.selected.empty() ? status.selected + std::string(kJoin) + label : label;
    auto item = [](std::string_view id, std::string text, bool enabled) {
        return TrayMenuEntry{std::string(id), TrayEntryKind::Item, std::move(text), enabled, false};
    };
    const TrayMenuEntry separator{"", TrayEntryKind::Separator, "", true, false};
    return {
        item("connection-heading", std::string(l.connection_heading), false),
        item("connection-info", info, false),
        item("toggle", std::string(connected ? l.disconnect : l.connect), true),
        separator,
        item("mode-info", std::string(l.mode) + ": " + std::string(mode_name(status, l)), false),
        item("rule", std::string(l.rule_mode), true),
        item("global", std::string(l.global_mode), true),
        item("direct", std::string(l.direct_mode), true),
        separator,
        item("application-heading", std::string(l.application_heading), false),
        item("show", std::string(l.show_window), true),
        TrayMenuEntry{"island", TrayEntryKind::Check, std::string(speed_island_title(locale)), island_available,
                      island_available && island_on},
        item("quit", std::string(l.quit_item), true),
    };
}

TrayTooltip tray_tooltip(const TrayStatus& status, std::string_view locale) {
    TrayTooltip tooltip{std::string(kProductPrefix) + status_label(status, tray_labels(locale)), ""};
    if (status.phase == "connected") {
        auto shown = [](const std::optional<std::uint64_t>& v) { return v ? format_rate(*v) : std::string(kAbsentRate); };
        tooltip.description = "↑ " + shown(status.upload) + "    ↓ " + shown(status.download);
    }
    return tooltip;
}

TrayRedraw tray_redraw(const TrayStatus& shown, const TrayStatus& next) {
    if (shown == next) return {};
    bool menu = shown.phase != next.phase || shown.mode != next.mode || shown.selected != next.selected ||
                shown.route != next.route;
    return {true, menu};
}

TrayCommand tray_menu_command(std::string_view id) {
    if (id == "toggle") return TrayCommand::Toggle;
    if (id == "rule" || id == "global" || id == "direct") return TrayCommand::Mode;
    if (id == "show") return TrayCommand::Show;
    if (id == "quit") return TrayCommand::Quit;
    if (id == "island") return TrayCommand::Island;
    return TrayCommand::Nothing;
}

std::string menu_label_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

std::string tooltip_markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::uint8_t> icon_argb32(const IconImage& icon) {
    std::vector<std::uint8_t> out;
    out.reserve(icon.rgba.size());
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        out.push_back(icon.rgba[i + 3]);
        out.push_back(icon.rgba[i]);
        out.push_back(icon.rgba[i + 1]);
        out.push_back(icon.rgba[i + 2]);
    }
    return out;
}

}  // namespace quorvel
