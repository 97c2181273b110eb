// The gateway never opens the library's diagnostics log, whatever analyzer.xml says: its
// transport's records go nowhere, no log file appears and nothing is added to its output.
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace gwtest;

namespace {

TEST(GatewayDiagnostics, AnalyzerFileIsNeitherReadNorWritten) {
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Refuse});  // a refused connection makes the transport write failures
    TempDir dir;
    const std::string analyzer =
        "<?xml version=\"1.0\"?><analyzer><fields><field fieldname=\"text\"/></fields>"
        "<modules><module modulename=\"tcp\" loglevel=\"all\"/></modules></analyzer>";
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    WriteFile(dir.path / "analyzer.xml", analyzer);
    std::filesystem::create_directories(dir.path / "inst" / "Admin");
    WriteFile(dir.path / "inst" / "Admin" / "analyzer.xml", analyzer);

    RunResult r = RunGateway(dir.path,
                             {"REQUEST_METHOD=GET", "REMOTE_ADDR=10.1.2.3", "SCRIPT_NAME=/kestrcl.exe",
                              "KESTRPATH=" + (dir.path / "inst").string()},
                             {}, "");
    peer.Stop();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);  // the no-server page
    EXPECT_NE(r.out.find("Content-Type: text/html"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("analyzer.xml"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    std::set<std::string> files;
    for (auto &entry : std::filesystem::recursive_directory_iterator(dir.path))
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), dir.path).generic_string());
    EXPECT_EQ(files, (std::set<std::string>{"kestrcl.cnf", "analyzer.xml", "inst/Admin/analyzer.xml"}));
}

}  // namespace
