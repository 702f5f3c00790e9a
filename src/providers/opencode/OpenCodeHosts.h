#pragma once

#include <QString>

namespace quillmere::providers::opencode {

// Where OpenCode lives on the web: its service (the Go usage endpoint and the workspace pages),
// its console and its web site, each as "https://host". The build settings
// QUILLMERE_OPENCODE_SERVICE_HOST, QUILLMERE_OPENCODE_CONSOLE_HOST and
// QUILLMERE_OPENCODE_WEB_HOST give the defaults; tests point the service at a loopback server.
struct OpenCodeHosts {
    QString service;
    QString console;
    QString webSite;

    // The build's hosts.
    static OpenCodeHosts configured();
};

} // namespace quillmere::providers::opencode
