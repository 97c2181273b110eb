// Captures every record of module "xml" at every level while it lives, through the log's
// before-write hook: the XML tests check the library's records against these.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "log/config.h"
#include "log/log.h"

namespace xmltest {

using LogRecords = std::vector<std::pair<uint32_t, std::string>>;

class XmlLogCapture {
public:
    XmlLogCapture() {
        Captured().clear();
        LogReiniciar();
        LogIniciarConfiguracion();
        LogAgregarCampo("text");
        LogAgregarModulo("xml", "all");
        LogAsignarMascara(0xFFFF);
        LogAsignarAvisoPrevio(Collect, 0);
        file_ = std::tmpfile();  // records reach the hook only while the log has a file
        LogAsignarFichero(file_);
    }
    ~XmlLogCapture() {
        LogReiniciar();
        if (file_ != nullptr) std::fclose(file_);
    }
    XmlLogCapture(const XmlLogCapture &) = delete;
    XmlLogCapture &operator=(const XmlLogCapture &) = delete;

    // True when the log is ready to take records (configuration entries and file were had).
    bool Ready() const { return file_ != nullptr && LogModulos() != nullptr && LogCampos() != nullptr; }

    void Clear() { Captured().clear(); }

    // Every record so far, in order.
    const LogRecords &All() const { return Captured(); }

    // The records whose text starts with prefix, in order.
    LogRecords StartingWith(const std::string &prefix) const {
        LogRecords out;
        for (const auto &r : Captured())
            if (r.second.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }

private:
    static LogRecords &Captured() {
        static LogRecords records;
        return records;
    }
    static void Collect(uint32_t level, const char *text, int32_t) { Captured().emplace_back(level, text); }

    FILE *file_ = nullptr;
};

}  // namespace xmltest
