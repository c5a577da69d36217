/*
 * Turns vulnerability entries into the documents of a database, keyed by relative path, and then
 * serves them over HTTPS or writes them to a directory. Both outputs take the same map, so a test
 * can compare the two ways of access on identical bytes.
 */
#include "vulndb_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>

namespace vulndbfix {

Documents databaseOf(const std::vector<std::string>& entries, const std::string& modified) {
  Documents docs;
  std::map<std::string, std::set<std::string>> modules;
  std::map<std::string, std::string> modifiedOf;
  for (const auto& text : entries) {
    auto entry = nlohmann::json::parse(text);
    const std::string id = entry.at("id").get<std::string>();
    docs["ID/" + id + ".json"] = text;
    // An entry without a "modified" field takes the database's own time. A missing "id" throws
    // instead.
    modifiedOf[id] = entry.value("modified", modified);
    for (const auto& a : entry.value("affected", nlohmann::json::array())) {
      // The set keeps an id once even when an entry names the same module in several "affected"
      // elements.
      modules[a.at("package").at("name").get<std::string>()].insert(id);
    }
  }
  nlohmann::json index = nlohmann::json::array();
  for (const auto& [path, ids] : modules) {
    nlohmann::json vulns = nlohmann::json::array();
    for (const auto& id : ids) vulns.push_back({{"id", id}, {"modified", modifiedOf[id]}});
    index.push_back({{"path", path}, {"vulns", vulns}});
  }
  docs["index/modules.json"] = index.dump();
  docs["index/db.json"] = nlohmann::json{{"modified", modified}}.dump();
  return docs;
}

void serveDatabase(const Documents& docs, bool gzip) {
  testnet::addHost(kHost);
  for (const auto& [path, text] : docs) {
    // The handler runs later on a server thread, so it captures copies of the text and the flag.
    testnet::serveFunc(kHost, "/" + path, [text, gzip](const testnet::Request& r) {
      testnet::Response response;
      // The tag comes from the uncompressed text, so it is the same with and without gzip, and
      // serving a changed text makes a client's old tag stop matching.
      const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(text)) + "\"";
      response.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}, {"Vary", "Accept-Encoding"}};
      // Not a type the server compresses by itself: the encoding is ours.
      response.contentType = "application/octet-stream";
      // Compares the whole header, so a list of tags or a weak "W/" tag gets the full body.
      if (r.header("if-none-match") == etag) {
        response.status = 304;
        return response;
      }
      if (gzip && r.header("accept-encoding").find("gzip") != std::string::npos) {
        response.body = testnet::gzipData(text);
        response.headers.push_back({"Content-Encoding", "gzip"});
      } else {
        response.body = text;
      }
      return response;
    });
  }
}

void writeDatabase(const Documents& docs, const std::string& dir) {
  for (const auto& [path, text] : docs) {
    // The paths contain subdirectories such as "ID/", which must exist before the file is written.
    // Files already in `dir` under other names stay.
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + path).parent_path());
    testnet::writeFile(dir + "/" + path, text);
  }
}

}  // namespace vulndbfix
