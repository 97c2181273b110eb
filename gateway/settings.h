// The gateway settings: one process-wide record, filled in this order by the built-in
// defaults, SCRIPT_NAME, the .cnf file (LeerConfiguracionWeb), the command line and the
// direct form of PATH_INFO, then read by the exchange and the fallback pages.
#pragma once

#include <cstdint>

struct GatewaySettings {
    char serverHost[256];        // SERVER=, -H
    char programName[256];       // SCRIPT_NAME, PROGRAM=, -P (sent as PROG=)
    char virtualDirectory[256];  // HTTPDIR=, -DH
    char holdValue[256];         // HOLD=
    int32_t basePort;            // PORT=, -p
    int32_t requestedPort;       // PORT=, -p, direct form of PATH_INFO
    bool multiport;              // MULTIPORT=0 turns it off
    bool forwardedForSwitch;     // HTTP_X_FORWARDED_FOR=0, HTTP_REMOTE_ADDR=0
    bool clientIpSwitch;         // HTTP_CLIENT_IP=0, HTTP_REMOTE_ADDR=0
    bool remoteAddrSwitch;       // HTTP_REMOTE_ADDR=0
    bool opacMode;               // OPAC=1 or OAI=1
    int32_t oaiFlag;             // 1 after OAI=1
    char portMarker;             // 'X', or 'O' in OPAC mode
    int32_t model;               // MODEL= (OPAC mode only)
    char subcValue[64];          // SUBC= (OPAC mode only)
    char timeoutUrl[512];        // TIMEOUTURL=
    char noServerUrl[512];       // NOSERVER=
    int traceLog;                // trace file handle, -1 while closed
    int32_t lastPort;            // LASTPORT=: the last port the direct form may reach
    bool lastPortSet;            // false: no such bound (no LASTPORT= line)

    // Beside the settings: the request as the process entry prepared it.
    const char *pathInfo;        // PATH_INFO, or null when unset or after -i
    char preamble[4096];         // KSCLIWEB=... ; empty in the direct form
};

// The process-wide settings, holding the built-in defaults until something changes them.
GatewaySettings &AjustesWeb();
// Puts the built-in defaults back (the trace log handle closed: -1), as at the start of every
// request.
void RestablecerAjustesWeb();
// For a resident process, serving request after request: each .cnf is read once and kept, and
// read again when the file has changed (one stat per request); a missing one is traced once
// until it is seen again; and each request's trace file ("LOG=1") is a new file of its own,
// "kestrcl<pid>-<n>.log", n the request's number in the process.
void ConfiguracionResidenteWeb();

// Reads the .cnf file named after the program (as SCRIPT_NAME left it) from the working
// directory into the settings. Opens the trace log into *traza on "LOG=1"; when the file is
// missing, leaves a one-record trace file saying so and *traza closed.
void LeerConfiguracionWeb(int *traza);
