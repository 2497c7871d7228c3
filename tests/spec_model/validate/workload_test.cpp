/*
 * Checks the Workload rules of spec validation through table-driven cases. Each case patches
 * top-level keys of one valid base spec, validates a Workload document with the given name, and
 * compares the full list of "code|message|location" strings, so both which findings appear and
 * their order are asserted. Small helpers build ports, env entries and volumes so that each case
 * spells out only what it changes.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;
using testing::Findings;
using testing::patched;

// With the name "edge" this spec gives no findings, so each case's findings come from its patch
// alone; its single port "api" is the one the podMonitor cases refer to.
const Json kWorkload{{"connector", "prod.eu/vector"},
                     {"agentKind", "vector"},
                     {"version", "0.40.1"},
                     {"ports", Json::array({Json{{"name", "api"}, {"port", 9000}}})}};

// Each top-level key of `patch` replaces or adds that key of the base spec, and a null value drops
// it; the default name "edge" is one the base accepts.
Findings workload(Json patch, std::string_view name = "edge") {
  return testing::findings("Workload", name, patched(kWorkload, patch));
}

// Keys in `extra`, such as protocol or routes, are added to the entry and would overwrite name or
// port if they repeated them.
Json port(std::string_view name, int number, Json extra = Json::object()) {
  Json p{{"name", name}, {"port", number}};
  for (const auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// A name that breaks the generic name rule also breaks the Workload one, so "-edge" gives both
// findings, the generic one first.
TEST(ValidateWorkload, Identity) {
  struct Case { Json patch; std::string name; Findings want; };
  // 52 characters is the longest accepted name; one more character gives only the length finding.
  const std::string long52(52, 'a');
  // A connector needs exactly two parts with no empty segment, so "prod..eu/ns" fails. "0.40" is a
  // valid version but a leading space is not. The image is refused for any colon, even a registry
  // port as in "registry:5000/vector", for a digest, and when empty. Replicas from 0 through 100
  // pass. Both k8s.* labels are reported before the label syntax finding, while annotations list
  // the malformed "a b" before the reserved key.
  const Case cases[] = {
      {Json::object(), long52, {}},
      {Json::object(), long52 + "a",
       {"workload.name|a Workload's name is a DNS label of at most 52 characters|metadata.name"}},
      {Json::object(), "-edge",
       {"spec.invalid_name|invalid Workload name \"-edge\"|metadata.name",
        "workload.name|a Workload's name is a DNS label of at most 52 characters|metadata.name"}},
      {Json{{"connector", "prod/ns/x"}}, "edge",
       {"workload.connector|connector \"prod/ns/x\" is not <cluster>/<namespace>|spec.connector"}},
      {Json{{"connector", "/ns"}}, "edge",
       {"workload.connector|connector \"/ns\" is not <cluster>/<namespace>|spec.connector"}},
      {Json{{"connector", "prod..eu/ns"}}, "edge",
       {"workload.connector|connector \"prod..eu/ns\" is not <cluster>/<namespace>|spec.connector"}},
      {Json{{"agentKind", "telegraf"}}, "edge", {"workload.agent_kind|Workloads run Vector|spec.agentKind"}},
      {Json{{"version", " 0.40.1"}}, "edge",
       {"workload.version|version \" 0.40.1\" is not a Vector version|spec.version"}},
      {Json{{"version", "0.40"}}, "edge", {}},
      {Json{{"version", "latest"}}, "edge",
       {"workload.version|version \"latest\" is not a Vector version|spec.version"}},
      {Json{{"image", "timberio/vector"}}, "edge", {}},
      {Json{{"image", "timberio/vector:0.40"}}, "edge",
       {"workload.image|image is a repository without tag or digest|spec.image"}},
      {Json{{"image", "registry:5000/vector"}}, "edge",
       {"workload.image|image is a repository without tag or digest|spec.image"}},
      {Json{{"image", "vector@sha256:ab"}}, "edge",
       {"workload.image|image is a repository without tag or digest|spec.image"}},
      {Json{{"image", ""}}, "edge", {"workload.image|image is a repository without tag or digest|spec.image"}},
      {Json{{"replicas", 0}}, "edge", {}},
      {Json{{"replicas", 100}}, "edge", {}},
      {Json{{"replicas", 101}}, "edge", {"workload.replicas|replicas is at most 100|spec.replicas"}},
      {Json{{"labels", Json{{"k8s.Foo", "x"}, {"k8s.io/app", "x"}, {"ok", "y"}}}}, "edge",
       {"workload.labels|label \"k8s.Foo\": k8s.* labels come from the connector|spec.labels",
        "workload.labels|label \"k8s.io/app\": k8s.* labels come from the connector|spec.labels",
        "workload.labels|invalid label \"k8s.Foo\"|spec.labels"}},
      {Json{{"podAnnotations", Json{{"seccomp.security.alpha.kubernetes.io/pod", "x"},
                                    {"a b", "x"}, {"example.com/ok", "x"}}}},
       "edge",
       {"workload.pod_annotations|annotation \"a b\" is not a key like example.com/name|spec.podAnnotations",
        "workload.pod_annotations|annotation \"seccomp.security.alpha.kubernetes.io/pod\" is the "
        "connector's or changes the pods' security profile|spec.podAnnotations"}},
  };
  // EXPECT_EQ compares whole vectors, so an extra, missing or reordered finding fails; the patch
  // and name are printed to identify the failing case.
  for (const auto& c : cases) EXPECT_EQ(workload(c.patch, c.name), c.want) << c.patch << " " << c.name;
}

// A repeated port name is reported once, for the repetition, and 8686 and 0 are refused with one
// shared message. Lowercase "udp" is refused, and "UDP" only passes on a port without routes.
TEST(ValidateWorkload, PortsRoutesAndSpread) {
  // This is the shared tail of every route finding. An unnamed route is named "<workload>-<port
  // name>", so two unnamed routes on port "a" of "edge" both become "edge-a" and the second is
  // reported. 52 w's, a dash and 15 p's make 68 characters, over 63, so even a single route fails.
  // An uppercase workload name carries into the derived route name.
  const std::string route_rule = " must be a unique DNS label of at most 63 characters|spec.ports";
  struct Case { Json patch; std::string name; Findings want; };
  // In the topologySpread case maxSkew 10 passes, while 0, 11 and the lowercase "scheduleAnyway"
  // each fail, giving three equal findings in entry order.
  const Case cases[] = {
      {Json{{"ports", Json::array({port("api", 1), port("api", 2)})}}, "edge",
       {"workload.port|port name \"api\" must be a unique DNS label of at most 15 characters|spec.ports"}},
      {Json{{"ports", Json::array({port("a", 8686), port("b", 0)})}}, "edge",
       {"workload.port|port 8686 is not available (8686 is the Vector API's)|spec.ports",
        "workload.port|port 0 is not available (8686 is the Vector API's)|spec.ports"}},
      {Json{{"ports", Json::array({port("a", 1, Json{{"protocol", "udp"}}),
                                   port("b", 2, Json{{"protocol", "UDP"}, {"routes", Json::array({Json::object()})}}),
                                   port("c", 3, Json{{"protocol", "UDP"}})})}},
       "edge",
       {"workload.port|protocol \"udp\": TCP, or UDP without routes|spec.ports",
        "workload.port|protocol \"UDP\": TCP, or UDP without routes|spec.ports"}},
      {Json{{"ports", Json::array({port("a", 1, Json{{"routes", Json::array({Json::object(), Json::object()})}})})}},
       "edge", {"workload.route|route name \"edge-a\"" + route_rule}},
      {Json{{"ports", Json::array({port(std::string(15, 'p'), 1, Json{{"routes", Json::array({Json::object()})}})})}},
       std::string(52, 'w'),
       {"workload.route|route name \"" + std::string(52, 'w') + "-" + std::string(15, 'p') + "\"" + route_rule}},
      {Json{{"ports", Json::array({port("a", 1, Json{{"routes", Json::array({Json::object(), Json::object()})}})})}},
       "Edge",
       {"spec.invalid_name|invalid Workload name \"Edge\"|metadata.name",
        "workload.name|a Workload's name is a DNS label of at most 52 characters|metadata.name",
        "workload.route|route name \"Edge-a\"" + route_rule}},
      {Json{{"ports", Json::array({port("a", 1, Json{{"routes", Json::array({Json{{"name", "Web"}, {"host", "Shop.example"}}})}})})}},
       "edge",
       {"workload.route|route name \"Web\"" + route_rule,
        "workload.route|route host \"Shop.example\" is not a DNS name|spec.ports"}},
      {Json{{"topologySpread", Json::array({Json{{"topologyKey", "zone"}, {"maxSkew", 10}},
                                            Json{{"topologyKey", "zone"}, {"maxSkew", 0}},
                                            Json{{"topologyKey", "zone"}, {"whenUnsatisfiable", "scheduleAnyway"}},
                                            Json{{"topologyKey", "zone"}, {"maxSkew", 11}}})}},
       "edge",
       {"workload.topology_spread|topologySpread \"zone\": a label key, maxSkew 1 to 10, whenUnsatisfiable ScheduleAnyway or DoNotSchedule|spec.topologySpread",
        "workload.topology_spread|topologySpread \"zone\": a label key, maxSkew 1 to 10, whenUnsatisfiable ScheduleAnyway or DoNotSchedule|spec.topologySpread",
        "workload.topology_spread|topologySpread \"zone\": a label key, maxSkew 1 to 10, whenUnsatisfiable ScheduleAnyway or DoNotSchedule|spec.topologySpread"}},
  };
  // Only the patch is printed, because most of these cases use "edge".
  for (const auto& c : cases) EXPECT_EQ(workload(c.patch, c.name), c.want) << c.patch;
}

// Each case's list becomes the spec's only env, since the base spec sets none.
TEST(ValidateWorkload, Environment) {
  // The default rest holds an empty "value", which still counts as naming a value, so such an
  // entry passes once its name does.
  const auto env = [](std::string_view name, Json rest = Json{{"value", ""}}) {
    rest["name"] = name;
    return rest;
  };
  // Wraps a source object as the entry's valueFrom.
  const auto from = [](Json source) { return Json{{"valueFrom", std::move(source)}}; };
  const std::string unique = " must be a unique identifier|spec.env";
  struct Case { Json entries; Findings want; };
  // Names must be identifiers ("1X" and "FOO-BAR" fail) and unique, with only the repetition
  // reported. Reserved prefixes match case-sensitively, so "vector_log" passes, and the second
  // "VECTOR_LOG" gets the unique finding rather than a second reserved one. valueFrom must name
  // exactly one source. An uppercase object name, a key containing "/", a fieldRef outside the
  // downward API's pod fields and a divisor such as "1MB" each fail.
  const Case cases[] = {
      {Json::array({env("FOO_1"), env("_x")}), {}},
      {Json::array({env("1X"), env("FOO-BAR"), env("FOO"), env("FOO")}),
       {"workload.env|env name \"1X\"" + unique, "workload.env|env name \"FOO-BAR\"" + unique,
        "workload.env|env name \"FOO\"" + unique}},
      {Json::array({env("VECTOR_LOG"), env("MAROVINDALE_TOKEN"), env("vector_log"), env("VECTOR_LOG")}),
       {"workload.env|env name \"VECTOR_LOG\": VECTOR_*, MAROVINDALE_* and LD_* are reserved|spec.env",
        "workload.env|env name \"MAROVINDALE_TOKEN\": VECTOR_*, MAROVINDALE_* and LD_* are reserved|spec.env",
        "workload.env|env name \"VECTOR_LOG\"" + unique}},
      {Json::array({env("A", Json::object())}), {"workload.env|env \"A\": names value or valueFrom|spec.env"}},
      {Json::array({env("A", Json{{"value", "x"}, {"valueFrom", Json::object()}})}),
       {"workload.env|env \"A\": names value or valueFrom, not both|spec.env"}},
      {Json::array({env("A", from(Json::object())),
                    env("B", from(Json{{"configMapKeyRef", Json{{"name", "c"}, {"key", "k"}}},
                                       {"fieldRef", Json{{"fieldPath", "metadata.name"}}}}))}),
       {"workload.env|env \"A\": valueFrom names exactly one of configMapKeyRef, secretKeyRef, fieldRef, resourceFieldRef|spec.env",
        "workload.env|env \"B\": valueFrom names exactly one of configMapKeyRef, secretKeyRef, fieldRef, resourceFieldRef|spec.env"}},
      {Json::array({env("A", from(Json{{"configMapKeyRef", Json{{"name", "my-config"}, {"key", "app.properties"}}}})),
                    env("B", from(Json{{"secretKeyRef", Json{{"name", "My-Config"}, {"key", "a/b"}}}}))}),
       {"workload.env|env \"B\": \"My-Config\"/\"a/b\" is not an object name and key|spec.env"}},
      {Json::array({env("A", from(Json{{"fieldRef", Json{{"fieldPath", "metadata.labels['app']"}}}})),
                    env("B", from(Json{{"fieldRef", Json{{"fieldPath", "spec.containers"}}}}))}),
       {"workload.env|env \"B\": fieldRef \"spec.containers\" is not a pod field of the downward API|spec.env"}},
      {Json::array({env("A", from(Json{{"resourceFieldRef", Json{{"resource", "limits.memory"}, {"divisor", "1Mi"}}}})),
                    env("B", from(Json{{"resourceFieldRef", Json{{"resource", "limits.memory"}, {"divisor", "1MB"}}}}))}),
       {"workload.env|env \"B\": resourceFieldRef \"limits.memory\": limits or requests of cpu, memory, ephemeral-storage, a quantity as divisor|spec.env"}},
  };
  // Only the env key is patched, so no other finding can appear.
  for (const auto& c : cases) EXPECT_EQ(workload(Json{{"env", c.entries}}), c.want) << c.entries;
}

// Covers podMonitor, resources, persistence, tolerations and priority class.
TEST(ValidateWorkload, MonitorResourcesPersistence) {
  struct Case { Json patch; Findings want; };
  // Durations may combine units ("1m30s", "500ms"), but "1d" and a leading space fail. The path
  // must start with "/", and a trailing space also fails. A port whose name is invalid does not
  // count as one of the Workload's ports, so a podMonitor pointing at "API" gets its own finding.
  // Only cpu, memory and ephemeral-storage with a quantity pass, and "1GB" is not a quantity while
  // "1Gi" is. The three tolerations give a single finding.
  const Case cases[] = {
      {Json{{"podMonitor", Json{{"port", "api"}, {"path", "/"}, {"interval", "1m30s"}, {"scrapeTimeout", "500ms"}}}}, {}},
      {Json{{"podMonitor", Json{{"port", "metrics"}, {"path", "metrics"}, {"interval", "1d"}}}},
       {"workload.pod_monitor|podMonitor port \"metrics\" is not one of the Workload's ports|spec.podMonitor.port",
        "workload.pod_monitor|podMonitor path is an absolute URL path|spec.podMonitor.path",
        "workload.pod_monitor|podMonitor interval \"1d\" is not a duration like 30s or 1m|spec.podMonitor.interval"}},
      {Json{{"podMonitor", Json{{"port", "api"}, {"path", "/m "}, {"scrapeTimeout", " 5s"}}}},
       {"workload.pod_monitor|podMonitor path is an absolute URL path|spec.podMonitor.path",
        "workload.pod_monitor|podMonitor scrapeTimeout \" 5s\" is not a duration like 30s or 1m|spec.podMonitor.scrapeTimeout"}},
      {Json{{"ports", Json::array({port("API", 1)})}, {"podMonitor", Json{{"port", "API"}}}},
       {"workload.port|port name \"API\" must be a unique DNS label of at most 15 characters|spec.ports",
        "workload.pod_monitor|podMonitor port \"API\" is not one of the Workload's ports|spec.podMonitor.port"}},
      {Json{{"resources", Json{{"requests", Json{{"cpu", "500m"}, {"memory", "1Gi"}, {"gpu", "1"}}},
                               {"limits", Json{{"memory", "1GB"}}}}}},
       {"workload.resources|gpu = \"1\": cpu, memory or ephemeral-storage with a quantity|spec.resources",
        "workload.resources|memory = \"1GB\": cpu, memory or ephemeral-storage with a quantity|spec.resources"}},
      {Json{{"persistence", Json{{"size", "10Gi"}, {"storageClass", "fast-ssd"}}}}, {}},
      {Json{{"persistence", Json{{"size", "10GB"}, {"storageClass", "Fast"}}}},
       {"workload.persistence|size \"10GB\" is not a quantity|spec.persistence.size",
        "workload.persistence|storageClass is a DNS name|spec.persistence.storageClass"}},
      {Json{{"tolerations", Json::array({Json{{"operator", "equal"}}, Json::object(),
                                         Json{{"operator", "Exists"}, {"effect", "NoExecute"}}})},
            {"priorityClassName", "High"}},
       {"workload.toleration|a toleration's operator is Equal or Exists, its effect NoSchedule, PreferNoSchedule or NoExecute|spec.tolerations",
        "workload.priority_class|priorityClassName is a DNS name|spec.priorityClassName"}},
  };
  // Every case here uses the name "edge".
  for (const auto& c : cases) EXPECT_EQ(workload(c.patch), c.want) << c.patch;
}

// The helper sets the volume's name and a mountPath, "/data" by default.
TEST(ValidateWorkload, Volumes) {
  const auto volume = [](std::string_view name, Json source, std::string_view mount = "/data") {
    source["name"] = name;
    source["mountPath"] = mount;
    return source;
  };
  // A mountPath may not be at or under these roots. The match is per path segment, so "/tmpdata"
  // and "/etc/vector2" pass in the first case, as does "/".
  const std::string roots = "/etc/vector, /var/lib/vector, /var/run/secrets, /tmp";
  // A relative path, any "..", even inside a segment as in "/a..b", and the reserved roots all
  // produce this same message.
  const auto mount_finding = [&](std::string_view path) {
    return "workload.volume|mountPath \"" + std::string(path) + "\" must be absolute and outside " +
           roots + "|spec.volumes";
  };
  struct Case { Json volumes; Findings want; };
  // A reserved name ("tmp") or a repeated one gives one finding per offending entry. A volume
  // naming two sources reports that first, then the object name, then the mount path. For
  // emptyDir, a bad sizeLimit is reported while a lowercase medium in the same entry is not, but
  // the medium alone is reported. Projected items need relative paths without "..", and
  // downwardAPI items may only use the listed metadata fields.
  const Case cases[] = {
      {Json::array({volume("logs", Json{{"configMap", "cfg"}}, "/"),
                    volume("cache", Json{{"emptyDir", Json{{"medium", "Memory"}, {"sizeLimit", "1Gi"}}}}, "/tmpdata"),
                    volume("p", Json{{"projected", Json{{"sources", Json::array({
                        Json{{"configMap", Json{{"name", "c"}, {"items", Json::array({Json{{"key", "k"}, {"path", "a/./b"}}})}}}},
                        Json{{"downwardAPI", Json{{"items", Json::array({Json{{"path", "l"}, {"fieldPath", "metadata.labels"}}})}}}}})}}}},
                           "/etc/vector2")}),
       {}},
      {Json::array({volume("tmp", Json{{"secret", "s"}}), volume("logs", Json{{"secret", "s"}}),
                    volume("logs", Json{{"secret", "s"}})}),
       {"workload.volume|volume name \"tmp\" is reserved, repeated or no DNS label|spec.volumes",
        "workload.volume|volume name \"logs\" is reserved, repeated or no DNS label|spec.volumes"}},
      {Json::array({volume("v", Json{{"configMap", "cfg"}, {"secret", "Bad"}}, "data")}),
       {"workload.volume|volume \"v\" names exactly one of configMap, secret, persistentVolumeClaim, emptyDir, projected|spec.volumes",
        "workload.volume|volume \"v\": the object is a DNS name|spec.volumes", mount_finding("data")}},
      {Json::array({volume("v", Json{{"emptyDir", Json{{"medium", "memory"}, {"sizeLimit", "x"}}}})}),
       {"workload.volume|volume \"v\": emptyDir sizeLimit is not a quantity|spec.volumes"}},
      {Json::array({volume("v", Json{{"emptyDir", Json{{"medium", "memory"}}}})}),
       {"workload.volume|volume \"v\": emptyDir medium is Memory or left out|spec.volumes"}},
      {Json::array({volume("v", Json{{"projected", Json{{"sources", Json::array()}}}})}),
       {"workload.volume|volume \"v\": projected has no sources|spec.volumes"}},
      {Json::array({volume("v", Json{{"projected", Json{{"sources", Json::array({
           Json{{"secret", Json{{"name", "s"}, {"items", Json::array({Json{{"key", "k"}, {"path", "../x"}}})}}}}})}}}})}),
       {"workload.volume|volume \"v\": projected \"s\": an object name, keys and relative paths without ..|spec.volumes"}},
      {Json::array({volume("v", Json{{"projected", Json{{"sources", Json::array({
           Json{{"downwardAPI", Json{{"items", Json::array({Json{{"path", "n"}, {"fieldPath", "spec.nodeName"}}})}}}}})}}}})}),
       {"workload.volume|volume \"v\": projected downwardAPI: relative paths and metadata fields (name, namespace, uid, labels, annotations)|spec.volumes"}},
      {Json::array({volume("a", Json{{"secret", "s"}}, "/tmp"), volume("b", Json{{"secret", "s"}}, "/tmp/cache"),
                    volume("c", Json{{"secret", "s"}}, "/var/run/secrets/token"),
                    volume("d", Json{{"secret", "s"}}, "/a/../b"), volume("e", Json{{"secret", "s"}}, "/a..b")}),
       {mount_finding("/tmp"), mount_finding("/tmp/cache"), mount_finding("/var/run/secrets/token"),
        mount_finding("/a/../b"), mount_finding("/a..b")}},
  };
  // Only the volumes key is patched.
  for (const auto& c : cases) EXPECT_EQ(workload(Json{{"volumes", c.volumes}}), c.want) << c.volumes;
}

}  // namespace
}  // namespace mvd::spec
