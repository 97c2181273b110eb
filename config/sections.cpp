// The larger sections of Admin/Kestrion.xml: the barcode models, the named tax rates, the
// renumbering levels and the multimedia settings.
#include <cstdlib>
#include <cstring>

#include "config/internal.h"
#include "xml/xml_tree.h"

namespace {

// A size or opacity of the watermark: 1 to 100, anything else 25.
int32_t Percentage(const char *value) {
    int32_t n = TextToInt(value);
    return n >= 1 && n <= 100 ? n : 25;
}

// Sets the watermark text from the element's own value, then reads every child that carries a
// value attribute; children without one are passed over, and unknown names are ignored.
void ReadWatermark(const XmlNode *watermark, KestrSettings &s) {
    KestrTextoOVacio(KESTR_WATERMARK, s.watermark, XmlGetAttributeValue(watermark, "value"));
    for (const XmlNode *child = XmlGetFirstChild(watermark); child != nullptr; child = XmlGetNextSibling(child)) {
        const char *value = XmlGetAttributeValue(child, "value");
        if (value == nullptr) continue;
        if (KestrElemento(child, "size") || KestrElemento(child, "opacity")) {
            bool size = KestrElemento(child, "size");
            // The reference and the setting pick the same pair, so one branch serves both size and
            // opacity.
            int32_t &field = size ? s.watermarkSize : s.watermarkOpacity;
            KestrSetting setting = size ? KESTR_WATERMARK_SIZE : KESTR_WATERMARK_OPACITY;
            field = Percentage(value);
            // The field is written even when the value is refused. For example, "150" stores 25,
            // which differs from 150, so it is marked refused, and an earlier value is replaced by
            // 25 rather than kept. Any value from 1 to 100 equals itself and is marked as read
            // from the file.
            KestrMarcar(setting, field == TextToInt(value) ? KESTR_FROM_FILE : KESTR_FILE_REFUSED);
        } else if (KestrElemento(child, "place")) {
            KestrTextoFichero(KESTR_WATERMARK_PLACE, s.watermarkPlace, value);
        }
    }
}

}  // namespace

// Being false for a null node, this also serves as the end test of the sibling loops below; a text
// or comment node between elements gives false as well.
bool KestrElemento(const XmlNode *node, const char *name) {
    return node != nullptr && node->kind == XML_ELEMENT_NODE && XmlStrCmp(node->name, name) == 0;
}

void KestrLeerModelos(const XmlNode *mbarcode) {
    // The models are the elements with the attributes ID "1", "2", ... up to the first number
    // that is missing; one without a model or a mask is passed over.
    char id[16];
    // A skipped element does not end the run; only a missing ID or a refusal from
    // KestrAnadirModelo does. Only the first character of the model and optionalId attributes is
    // used, and a missing controlDigit means method 1.
    for (int32_t n = 1; n < INT32_MAX; ++n) {
        BoundedFormat(id, sizeof id, "%d", n);
        const XmlNode *element = XmlFindElementById(mbarcode, id);
        if (element == nullptr) break;
        const char *kind = XmlGetAttributeValue(element, "model");
        const char *mask = XmlGetAttributeValue(element, "value");
        if (kind == nullptr || mask == nullptr) continue;
        if (kind[0] != 'C' && kind[0] != 'L') continue;
        const char *method = XmlGetAttributeValue(element, "controlDigit");
        const char *optional = XmlGetAttributeValue(element, "optionalId");
        if (!KestrAnadirModelo(kind[0], mask, optional != nullptr ? optional[0] : '\0',
                               method != nullptr ? TextToInt(method) : 1))
            break;
        // Marked once for each model added, so the origin is the file as soon as one model was
        // taken.
        KestrMarcar(KESTR_BARCODE_MODELS, KESTR_FROM_FILE);
    }
}

void KestrLeerTasas(const XmlNode *iva) {
    // The `field` children from the first one on, up to the first node that is not one.
    KestrTaxRate *list = nullptr;
    // tail always points at the last entry's next link, so each entry is appended in document
    // order without walking the list.
    KestrTaxRate **tail = &list;
    for (const XmlNode *field = XmlGetFirstChild(iva); KestrElemento(field, "field"); field = XmlGetNextSibling(field)) {
        const char *name = XmlGetAttributeValue(field, "name");
        if (name == nullptr) continue;
        auto *entry = static_cast<KestrTaxRate *>(std::calloc(1, sizeof(KestrTaxRate)));
        // After a failed allocation the entries built so far are still installed below.
        if (entry == nullptr) break;
        entry->name = strdup(name);
        if (entry->name == nullptr) {
            std::free(entry);
            break;
        }
        // The rate is narrowed to float.
        entry->rate = static_cast<float>(TextToDouble(XmlGetAttributeValue(field, "value")));
        *tail = entry;
        tail = &entry->next;
    }
    // Otherwise the old list is freed and replaced as a whole; rates are never merged across
    // reads.
    if (list == nullptr) return;  // an earlier list stays
    KestrSettings &s = KestrAjustes();
    KestrLiberarTasas(s.taxRates);
    s.taxRates = list;
    KestrMarcar(KESTR_TAX_RATES, KESTR_FROM_FILE);
}

void KestrLeerNiveles(const XmlNode *renumerate) {
    KestrRenumberLevel *list = nullptr;
    KestrRenumberLevel **tail = &list;
    bool cut = false;
    for (const XmlNode *level = XmlGetFirstChild(renumerate); KestrElemento(level, "level"); level = XmlGetNextSibling(level)) {
        const char *number = XmlGetAttributeValue(level, "number");
        if (number == nullptr) continue;
        auto *entry = static_cast<KestrRenumberLevel *>(std::calloc(1, sizeof(KestrRenumberLevel)));
        if (entry == nullptr) break;
        // TextToLong's result is stored in the 64-bit number field.
        entry->number = TextToLong(number);
        // A type longer than the field is still kept, cut. A single cut type marks the whole list
        // as cut.
        cut |= !BoundedCopy(entry->type, XmlGetAttributeValue(level, "type"));
        *tail = entry;
        tail = &entry->next;
    }
    if (list == nullptr) return;  // an earlier list stays
    KestrSettings &s = KestrAjustes();
    KestrLiberarNiveles(s.renumberLevels);
    s.renumberLevels = list;
    KestrMarcar(KESTR_RENUMBER_LEVELS, cut ? KESTR_FILE_CUT : KESTR_FROM_FILE);
}

void KestrLeerMultimedia(const XmlNode *multimedia) {
    KestrSettings &s = KestrAjustes();
    // autoextract is only read when it has a value; any other child name is ignored.
    for (const XmlNode *child = XmlGetFirstChild(multimedia); child != nullptr; child = XmlGetNextSibling(child)) {
        const char *value = XmlGetAttributeValue(child, "value");
        if (KestrElemento(child, "binsfx")) {
            KestrTextoOVacio(KESTR_BINSFX, s.binsfx, value);
        } else if (KestrElemento(child, "watermark")) {
            ReadWatermark(child, s);
        } else if (KestrElemento(child, "names_template")) {
            KestrTextoOVacio(KESTR_NAMES_TEMPLATE, s.namesTemplate, value);
        } else if (KestrElemento(child, "autoextract") && value != nullptr) {
            KestrEnteroFichero(KESTR_AUTO_EXTRACT, s.autoExtract, value);
        }
    }

    // Without a names template, the installation's own: "Admin\plantillas.xml" under the
    // installation directory, joined with a '/' when the directory does not end in one.
    if (s.namesTemplate[0] == '\0') {
        const char *directory = kestr_path();
        size_t length = std::strlen(directory);
        // With the directory "C:\Kestrion" the result is "C:\Kestrion/Admin\plantillas.xml"; with
        // "C:\Kestrion\" it is "C:\Kestrion\Admin\plantillas.xml". An empty directory gives length
        // 0 and so "/Admin\plantillas.xml".
        bool separated = length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/');
        BoundedFormat(s.namesTemplate, sizeof s.namesTemplate, "%s%sAdmin\\plantillas.xml", directory,
                      separated ? "" : "/");
        KestrMarcar(KESTR_NAMES_TEMPLATE, KESTR_FROM_DEFAULT);
    }
}
