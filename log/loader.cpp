// Reading analyzer.xml into the log configuration.
#include <cstdio>
#include <cstdlib>

#include "config/path.h"
#include "log/config.h"
#include "platform/bounded.h"
#include "platform/platform.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

namespace {

constexpr const char *CONFIG_FILE = "analyzer.xml";
constexpr const char *ADMIN_FOLDER = "Admin";

// The first element called name directly under list, and the next one after item.
XmlNode *FirstItem(XmlNode *list, const char *name) {
    return XmlFindElement(XmlFindElement(list, name, XML_FIND_CHILDREN), name, XML_FIND_SIBLINGS);
}
XmlNode *NextItem(XmlNode *item, const char *name) {
    return XmlFindElement(XmlNextElement(item), name, XML_FIND_SIBLINGS);
}

// Only the first "fields" and the first "modules" count: the root itself when it has that name,
// otherwise a direct child of it. An entry that cannot be allocated is not appended; the walk
// goes on with the next element.
void ReadFields(XmlNode *root) {
    XmlNode *fields = XmlFindElement(root, "fields", XML_FIND_CHILDREN);
    if (fields == nullptr) return;
    LogAsignarDelimitador(XmlGetAttributeValue(fields, "delimiter"));
    for (XmlNode *field = FirstItem(fields, "field"); field != nullptr; field = NextItem(field, "field")) {
        LogAgregarCampo(XmlGetAttributeValue(field, "fieldname"));
    }
}

void ReadModules(XmlNode *root) {
    XmlNode *modules = XmlFindElement(root, "modules", XML_FIND_CHILDREN);
    for (XmlNode *module = FirstItem(modules, "module"); module != nullptr; module = NextItem(module, "module")) {
        LogAgregarModulo(XmlGetAttributeValue(module, "modulename"), XmlGetAttributeValue(module, "loglevel"));
    }
}

}  // namespace

bool LogRutaInstalacion(char (&ruta)[LOG_RUTA_CAPACIDAD]) {
    // KESTRPATH when it is set, even empty; the installation directory otherwise.
    const char *base = std::getenv("KESTRPATH");
    if (base == nullptr) base = kestr_path();
    if (!BoundedFormat(ruta, sizeof ruta, "%s\\%s\\%s", base, ADMIN_FOLDER, CONFIG_FILE)) {
        ruta[0] = '\0';
        return false;
    }
    PlatNativePath(ruta);
    return true;
}

int32_t LogCargarConfiguracion() {
    if (LogConfiguracionEnUso()) return 0;
    // In use before anything is read: a load that fails is not tried again, and the XML
    // library's own records made while loading find no module and are dropped.
    LogIniciarConfiguracion();

    int32_t estado = 0;
    char ruta[LOG_RUTA_CAPACIDAD];
    BoundedCopy(ruta, CONFIG_FILE);
    XmlDocument *doc = XmlParserFileAux(ruta, &estado);
    if (doc == nullptr) {
        if (LogRutaInstalacion(ruta)) doc = XmlParserFileAux(ruta, &estado);
        else estado = 1;  // no path to open: the file cannot be opened
    }
    if (doc == nullptr) {
        std::printf("%s: File not found (%d)\n", CONFIG_FILE, static_cast<int>(estado));
        return -1;
    }
    XmlNode *root = XmlGetRootElement(doc);
    ReadFields(root);
    ReadModules(root);
    // The entries hold copies of their texts: the document is not needed any more.
    XmlFreeDocument(doc);
    LogAsignarConfiguracionOrigen(ruta);
    return 0;
}
