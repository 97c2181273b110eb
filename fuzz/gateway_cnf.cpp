// The gateway's .cnf reader: the input is the file (any bytes, any line ends, lines of any
// length), read by LeerConfiguracionWeb from a private working folder, now and then under a
// program name of the input's making (which names another file, so the missing-file path runs
// too). Every text setting must stay terminated inside its field, the flags and the port marker
// must hold values the reader gives them, the trace file it may open must be a handle of its own
// that closing gives back (no descriptor is leaked, whatever the number of "LOG=1" lines), and
// the preamble and head built from the settings afterwards must fit.
//
// LOGPATH= is a prefix of the trace file's path: a '/' in it would let the input make files all
// over the file system, so every '/' of the input is read as a '\' (a plain character of a file
// name here). The trace path's bound is exercised all the same.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support.h"
#include "gateway/exchange.h"
#include "gateway/settings.h"
#include "gateway/startup.h"
#include "gateway/trace.h"
#include "platform/bounded.h"

using namespace fuzzsupport;

namespace {

char head[CABECERA_WEB_CAPACIDAD];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (chdir(WorkDir().c_str()) != 0) Fail("cannot enter the working folder");
    RemoveWorkDirAtExit();
    for (const char *name : {"REQUEST_METHOD", "CONTENT_TYPE", "PATH_INFO", "HTTP_X_FORWARDED_FOR", "HTTP_CLIENT_IP"})
        unsetenv(name);
    setenv("REMOTE_ADDR", "10.1.2.3", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 100000) return 0;
    GatewaySettings &s = AjustesWeb();
    static const GatewaySettings defaults = s;
    s = defaults;
    s.traceLog = -1;

    FuzzedDataProvider in(data, size);
    if (in.ConsumeIntegral<uint8_t>() < 32) {
        std::string program = in.ConsumeRandomLengthString(400);
        for (char &c : program)
            if (c == '/') c = '\\';
        BoundedCopy(s.programName, program.c_str());
    }
    std::string file = in.ConsumeRemainingBytesAsString();
    for (char &c : file)
        if (c == '/') c = '\\';
    EmptyDir(WorkDir());
    WriteFile("kestrcl.cnf", file.data(), file.size());

    const int lowestFree = LowestFreeDescriptor();
    LeerConfiguracionWeb(&s.traceLog);

    Check(Terminated(s.serverHost) && Terminated(s.programName) && Terminated(s.virtualDirectory) &&
              Terminated(s.holdValue) && Terminated(s.subcValue) && Terminated(s.timeoutUrl) &&
              Terminated(s.noServerUrl),
          "a text setting runs past its field");
    Check(s.portMarker == (s.opacMode ? 'O' : 'X'), "the port marker does not follow OPAC mode");
    Check(s.oaiFlag == 0 || (s.oaiFlag == 1 && s.opacMode), "the OAI flag");
    Check(s.remoteAddrSwitch || (!s.forwardedForSwitch && !s.clientIpSwitch), "the address switches");
    Check(s.basePort == s.requestedPort, "PORT= sets both ports");
    CerrarTrazaWeb(&s.traceLog);
    Check(LowestFreeDescriptor() == lowestFree, "the reader left a file descriptor open");

    PrepararPeticionWeb();
    Check(Terminated(s.preamble), "the preamble runs past its field");
    char digit = 0;
    const int length = ConstruirCabeceraWeb(head, &digit);
    Check(length >= 0 && static_cast<size_t>(length) < sizeof head && head[length] == '\0', "the head does not fit");
    return 0;
}
