#pragma once
// A node's half of the load table: every second it publishes what it serves
// (a NodeLoadReport, see LoadReport.h for the payload) on kLoadSubject, so the
// centres send lookups to the least-loaded node. When it stops it publishes an
// empty report: the centres stop sending clients at once instead of after the
// 3 s a silent node takes to drop out.
//
//   LoadReporter reporter(bus, {"n1", "192.168.1.20", getpid()}, [&] { return rooms.Loads(); });
//   reporter.Start();
//   ... reporter.ReportNow();  // after a room opened: the centres learn of it without waiting

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "LoadReport.h"
#include "NatsBus.h"

namespace dodori::servers::cluster {

struct NodeIdentity {
  std::string node;     // the node's name (ValidNodeName)
  std::string address;  // dotted IPv4 clients reach it on
  uint32_t pid = 0;
};

class LoadReporter {
public:
  // The rooms the node serves now; called on the reporter's thread.
  using RoomLoads = std::function<std::vector<RoomLoad>()>;

  LoadReporter(NatsBus& bus, NodeIdentity identity, RoomLoads loads,
               std::chrono::milliseconds interval = kLoadReportPeriod);
  ~LoadReporter();
  LoadReporter(const LoadReporter&) = delete;
  LoadReporter& operator=(const LoadReporter&) = delete;

  // Publishes at once, then every interval.
  void Start();
  // Publishes the empty report and stops; also done by the destructor.
  void Stop();
  // Publishes the next report now instead of at the end of the interval.
  void ReportNow();

  // The report for these rooms: at most kMaxReportRooms of them (the first by id),
  // members cut to each room's capacity, so a centre never refuses it.
  static NodeLoadReport Build(const NodeIdentity& identity, std::vector<RoomLoad> rooms);

private:
  void Run();
  void Publish(std::vector<RoomLoad> rooms);

  NatsBus& bus_;
  const NodeIdentity identity_;
  const RoomLoads loads_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool now_ = false;
  std::thread thread_;
};

}  // namespace dodori::servers::cluster
