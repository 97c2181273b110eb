// The configuration record and the reset of the log state.
#include "support.h"

namespace {

using logtest::LogTest;

// After LogReiniciar no configuration is in use, with no fields, no modules and a delimiter of one
// space. Adding a single module puts a configuration in use. LogVaciarConfiguracion takes it back
// out, and the removed name can no longer be found.
TEST(LogConfiguration, NotInUseAtStartAndAfterEmptying) {
    LogReiniciar();
    EXPECT_FALSE(LogConfiguracionEnUso());
    EXPECT_EQ(LogCampos(), nullptr);
    EXPECT_EQ(LogModulos(), nullptr);
    EXPECT_STREQ(LogDelimitador(), " ");

    ASSERT_NE(LogAgregarModulo("tcp", "all"), nullptr);
    EXPECT_TRUE(LogConfiguracionEnUso());
    LogVaciarConfiguracion();
    EXPECT_FALSE(LogConfiguracionEnUso());
    EXPECT_EQ(LogModulos(), nullptr);
    EXPECT_EQ(LogBuscarModulo("tcp"), nullptr);

    // Started for a load that finds nothing: in use, but naming no module.
    LogIniciarConfiguracion();
    EXPECT_TRUE(LogConfiguracionEnUso());
    EXPECT_EQ(LogModulos(), nullptr);
    LogReiniciar();
}

// Each module entry holds its own copy of its name and value, and either one may be null. Entries
// are linked both ways in the order they were added, and fields go on a list of their own.
TEST(LogConfiguration, EntriesAreCopiedAndDoublyLinkedInOrder) {
    LogReiniciar();
    char name[] = "tcp";
    char level[] = "debug";
    LogEntrada *first = LogAgregarModulo(name, level);
    LogEntrada *second = LogAgregarModulo("xml", nullptr);
    LogEntrada *third = LogAgregarModulo(nullptr, "all");
    ASSERT_TRUE(first && second && third);
    // Changing the caller's buffers after the calls leaves the stored strings as they were, so the
    // entries did not keep the caller's pointers.
    name[0] = 'X';
    level[0] = 'X';
    EXPECT_STREQ(first->nombre, "tcp");
    EXPECT_STREQ(first->valor, "debug");
    EXPECT_EQ(second->valor, nullptr);
    EXPECT_EQ(third->nombre, nullptr);

    EXPECT_EQ(LogModulos(), first);
    EXPECT_EQ(first->anterior, nullptr);
    EXPECT_EQ(first->siguiente, second);
    EXPECT_EQ(second->anterior, first);
    EXPECT_EQ(second->siguiente, third);
    EXPECT_EQ(third->anterior, second);
    EXPECT_EQ(third->siguiente, nullptr);

    EXPECT_EQ(LogBuscarModulo("xml"), second);
    // Lookup matches the exact name, case included, so "TCP" does not find "tcp", and a null name
    // finds nothing.
    EXPECT_EQ(LogBuscarModulo("TCP"), nullptr);
    EXPECT_EQ(LogBuscarModulo(nullptr), nullptr);

    LogEntrada *field = LogAgregarCampo("date");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(LogCampos(), field);
    EXPECT_EQ(field->valor, nullptr);

    // LogEntradaVigente says whether a pointer still belongs to the current configuration. Once
    // the configuration is emptied, neither the module entry nor the field entry counts, and null
    // does not count either.
    EXPECT_TRUE(LogEntradaVigente(first));
    LogVaciarConfiguracion();
    EXPECT_FALSE(LogEntradaVigente(first));
    EXPECT_FALSE(LogEntradaVigente(field));
    EXPECT_FALSE(LogEntradaVigente(nullptr));
    LogReiniciar();
}

// An empty delimiter falls back to a single space. Starting a new configuration also puts the
// delimiter back to a space, dropping the ";" set just before.
TEST(LogConfiguration, Delimiter) {
    LogReiniciar();
    LogAsignarDelimitador(" | ");
    EXPECT_STREQ(LogDelimitador(), " | ");
    LogAsignarDelimitador("");
    EXPECT_STREQ(LogDelimitador(), " ");
    LogAsignarDelimitador(";");
    LogIniciarConfiguracion();
    EXPECT_STREQ(LogDelimitador(), " ");
    LogReiniciar();
}

// The hook does nothing. It only has to be a non-null function, so that setting it changes state
// that the reset must undo.
void Hook(uint32_t, const char *, int32_t) {}

TEST_F(LogTest, ResetRestoresTheStartState) {
    LogAsignarMascara(0xFF);
    LogAsignarSilenciarDesconocidos(0);
    LogAsignarPrefijo("changed");
    LogAsignarInicio(1234);
    LogAsignarAvisoPrevio(Hook, 1);
    LogAsignarAvisoPosterior(Hook, 2);
    ASSERT_NE(LogAgregarCampo("text"), nullptr);
    ASSERT_NE(LogAgregarModulo("tcp", "all"), nullptr);

    LogReiniciar();
    EXPECT_EQ(LogMascara(), 1u);
    EXPECT_EQ(LogSilenciarDesconocidos(), 1);
    EXPECT_EQ(LogInicio(), 0);
    EXPECT_EQ(LogFichero(), nullptr);
    EXPECT_FALSE(LogConfiguracionEnUso());

    // Prefix back to "log", hooks off: seen through a simple record.
    LogAsignarFichero(file_);
    LogEscribirSimple(1, "after reset");
    std::string line = Written();
    // The search starts at ": log:" because the line has text before it. Level 1 is labelled
    // [fatal].
    EXPECT_NE(line.find(": log: [fatal] after reset\n"), std::string::npos) << line;
}

// Once stderr is the log file, a simple record at level 8 with every mask bit open carries the
// three labels [debug][warn][all]. Nothing goes to the fixture's own file.
TEST_F(LogTest, FileCanBeTheStandardErrorStream) {
    logtest::StderrCapture capture(dir_ / "stderr.txt");
    LogAsignarFichero(stderr);
    EXPECT_EQ(LogFichero(), stderr);
    LogAsignarMascara(0xFFFF);
    LogEscribirSimple(8, "to stderr");
    EXPECT_NE(capture.Text().find(": log: [debug][warn][all] to stderr\n"), std::string::npos);
    EXPECT_EQ(Written(), "");
}

}  // namespace
