/*
 * Checks the Workload kind by reading spec tables and comparing what it writes back, or the error
 * message, against tables of cases. Most cases are built by with_base, which supplies the three
 * required keys so a case names only the nested value it exercises. Their expected text gets the
 * same base keys plus the replicas count every workload writes. Records also accept arrays that
 * fill fields in order, and each fault names its path with dots for fields and [index] for
 * elements.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/test_support.h"

namespace mvd::spec {
namespace {

using testing::Case;
using testing::expected;

// Reads under read_body's default name and returns the written JSON or "error: " and the message.
std::string workload(std::string_view spec) { return testing::read_body(SpecKind::Workload, spec); }

// The three required keys, to which each case adds its own.
std::string with_base(std::string_view rest) {
  // The object is left open so further keys can follow before the brace is closed.
  std::string spec = R"({"connector": "c/ns", "agentKind": "vector", "version": "0.40")";
  // The comma goes in only when there is more to add, so an empty rest still gives valid JSON with
  // just the three keys.
  if (!rest.empty()) spec += ", " + std::string(rest);
  return spec + "}";
}

// Replicas is written as 1 when absent and kept at 0 when set, as the fourth case shows. The array
// form fills connector, agentKind, version, image and replicas in that order, and may stop after
// the three required values.
TEST(Workload, ReadsTheRecordAndWritesBackWhatIsSet) {
  const Case cases[] = {
      {R"({"connector": "c/ns", "agentKind": "vector", "version": "0.40"})",
       R"({"agentKind":"vector","connector":"c/ns","replicas":1,"version":"0.40"})"},
      {R"(["c/ns", "vector", "0.40"])", R"({"agentKind":"vector","connector":"c/ns","replicas":1,"version":"0.40"})"},
      {R"(["c/ns", "vector", "0.40", "img", 3])",
       R"({"agentKind":"vector","connector":"c/ns","image":"img","replicas":3,"version":"0.40"})"},
      {R"({"connector": "c/ns", "agentKind": "vector", "version": "0.40", "image": "repo/vector", "replicas": 0,
           "labels": {"app": "v"}, "podAnnotations": {"a": "b"},
           "ports": [{"name": "api", "port": 8686, "protocol": "TCP", "routes": [{"name": "r", "host": "h.example"}, {}]}],
           "resources": {"requests": {"cpu": "100m"}, "limits": {"memory": "1Gi"}},
           "persistence": {"size": "10Gi", "storageClass": "fast"},
           "volumes": [{"name": "v", "mountPath": "/v", "readOnly": false, "configMap": "cm", "secret": "s",
                        "persistentVolumeClaim": "pvc", "emptyDir": {"sizeLimit": "1Gi", "medium": "Memory"},
                        "projected": {"sources": [
                            {"configMap": {"name": "cm", "items": [{"key": "k", "path": "p"}], "optional": true},
                             "secret": {"name": "s"},
                             "downwardAPI": {"items": [{"path": "labels", "fieldPath": "metadata.labels"}]}},
                            {}]}}],
           "maxUnavailable": 2, "nodeSelector": {"zone": "a"},
           "tolerations": [{"key": "k", "operator": "Equal", "value": "v", "effect": "NoSchedule"}, {}],
           "priorityClassName": "high",
           "topologySpread": [{"topologyKey": "zone", "maxSkew": 2, "whenUnsatisfiable": "DoNotSchedule"}],
           "env": [{"name": "A", "value": "1"},
                   {"name": "B", "valueFrom": {"configMapKeyRef": {"name": "cm", "key": "k", "optional": false},
                                               "secretKeyRef": {"name": "s", "key": "k"},
                                               "fieldRef": {"fieldPath": "metadata.name"},
                                               "resourceFieldRef": {"resource": "limits.cpu", "divisor": "1m"}}},
                   {"name": "C", "value": "x", "valueFrom": {}}],
           "podMonitor": {"port": "api", "path": "/metrics", "interval": "30s", "scrapeTimeout": "10s"}})",
       ""},
  };
  // An empty want takes the spec itself, so the long case must round-trip every field. This
  // includes the empty route, the empty toleration, the empty projected source and the empty
  // valueFrom, each kept as an empty object.
  for (const auto& c : cases) EXPECT_EQ(workload(c.spec), expected(c)) << c.spec;
}

// Array forms fill nested records in order. ["a", 65535] gives name and port, 65535 being the
// largest port accepted. ["v", "/v", false] gives name, mountPath and readOnly, and ["s", "k"]
// gives a key reference's name and key.
TEST(Workload, LeavesOutEmptyAndDefaultedNestedValues) {
  // Empty maps and lists such as labels, ports, env, routes and configMap items are dropped. Lists
  // the record requires, projected sources and downwardAPI items, are kept even when empty. Some
  // defaults are written: maxSkew 1 in a spread and readOnly true on a volume, while explicit zero
  // or false is kept. An empty resources is written as {} whether given as a map, an empty array
  // or with only empty requests. A null downwardAPI leaves an empty source, and [[]] as a route
  // gives an empty route.
  const Case cases[] = {
      {R"("labels": {}, "ports": [], "env": [])", R"("replicas":1)"},
      {R"("ports": [{"name": "a", "port": 0, "routes": []}])", R"("ports":[{"name":"a","port":0}])"},
      {R"("ports": [["a", 65535]])", R"("ports":[{"name":"a","port":65535}])"},
      {R"("ports": [{"name": "a", "port": 1, "routes": [[]]}])", R"("ports":[{"name":"a","port":1,"routes":[{}]}])"},
      {R"("topologySpread": [{"topologyKey": "zone"}])", R"("topologySpread":[{"maxSkew":1,"topologyKey":"zone"}])"},
      {R"("topologySpread": [["zone"]])", R"("topologySpread":[{"maxSkew":1,"topologyKey":"zone"}])"},
      {R"("topologySpread": [{"topologyKey": "zone", "maxSkew": 0}])",
       R"("topologySpread":[{"maxSkew":0,"topologyKey":"zone"}])"},
      {R"("tolerations": [["k", "Exists"]])", R"("tolerations":[{"key":"k","operator":"Exists"}])"},
      {R"("env": [["A"]])", R"("env":[{"name":"A"}])"},
      {R"("env": [{"name": "A", "valueFrom": {"secretKeyRef": ["s", "k"]}}])",
       R"("env":[{"name":"A","valueFrom":{"secretKeyRef":{"key":"k","name":"s"}}}])"},
      {R"("env": [{"name": "A", "valueFrom": {"fieldRef": ["metadata.name"]}}])",
       R"("env":[{"name":"A","valueFrom":{"fieldRef":{"fieldPath":"metadata.name"}}}])"},
      {R"("env": [{"name": "A", "valueFrom": {"resourceFieldRef": {"resource": "limits.cpu"}}}])", ""},
      {R"("resources": {})", R"("resources":{})"},
      {R"("resources": {"requests": {}})", R"("resources":{})"},
      {R"("resources": [])", R"("resources":{})"},
      {R"("persistence": ["1Gi"])", R"("persistence":{"size":"1Gi"})"},
      {R"("podMonitor": {"port": "api"})", ""},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "emptyDir": {}}])",
       R"("volumes":[{"emptyDir":{},"mountPath":"/v","name":"v","readOnly":true}])"},
      {R"("volumes": [["v", "/v"]])", R"("volumes":[{"mountPath":"/v","name":"v","readOnly":true}])"},
      {R"("volumes": [["v", "/v", false]])", R"("volumes":[{"mountPath":"/v","name":"v","readOnly":false}])"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": []}}])",
       R"("volumes":[{"mountPath":"/v","name":"v","projected":{"sources":[]},"readOnly":true}])"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"configMap": {"name": "c", "items": []}}]}}])",
       R"("volumes":[{"mountPath":"/v","name":"v","projected":{"sources":[{"configMap":{"name":"c"}}]},"readOnly":true}])"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"secret": {"name": "c", "items": [["k", "p"]]}}]}}])",
       R"("volumes":[{"mountPath":"/v","name":"v","projected":{"sources":[{"secret":{"items":[{"key":"k","path":"p"}],"name":"c"}}]},"readOnly":true}])"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": {"items": []}}]}}])",
       R"("volumes":[{"mountPath":"/v","name":"v","projected":{"sources":[{"downwardAPI":{"items":[]}}]},"readOnly":true}])"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": null}]}}])",
       R"("volumes":[{"mountPath":"/v","name":"v","projected":{"sources":[{}]},"readOnly":true}])"},
  };
  // These are the keys every case's output shares. The case's own fragment, or the spec fragment
  // when want is empty, is added after them, and the whole is parsed and dumped so both sides come
  // from the same writer.
  const std::string base = R"("agentKind":"vector","connector":"c/ns","replicas":1,"version":"0.40")";
  for (const auto& c : cases) {
    // An empty `want`: the keys as given, with the replicas every workload writes.
    auto want = base::Json::parse("{" + base + "," + std::string(c.want.empty() ? c.spec : c.want) + "}").dump();
    // The input gets the three required keys from with_base but not replicas, so replicas 1 in the
    // expected text is the default written back.
    EXPECT_EQ(workload(with_base(c.spec)), want) << c.spec;
  }
}

// Required fields are reported one at a time in order: connector, then agentKind, then version. An
// array shorter than the required fields fails with the record's full field count of 18, while a
// bare string fails its type. An unknown key lists all 18 accepted names. agentKind must match one
// of five lowercase variants exactly, and replicas must be a whole number within u32.
TEST(Workload, ReportsTheFaultAtItsPath) {
  const Case cases[] = {
      {R"({})", "error: missing field `connector`"},
      {R"({"connector": "c"})", "error: missing field `agentKind`"},
      {R"({"connector": "c", "agentKind": "vector"})", "error: missing field `version`"},
      {R"([])", "error: invalid length 0, expected struct Workload with 18 elements"},
      {R"(["c", "vector"])", "error: invalid length 2, expected struct Workload with 18 elements"},
      {R"("c")", R"(error: invalid type: string "c", expected struct Workload)"},
      {R"({"connector": "c", "agentKind": "vector", "version": "1", "replica": 2})",
       "error: replica: unknown field `replica`, expected one of `connector`, `agentKind`, `version`, `image`, "
       "`replicas`, `labels`, `podAnnotations`, `ports`, `resources`, `persistence`, `volumes`, `maxUnavailable`, "
       "`nodeSelector`, `tolerations`, `priorityClassName`, `topologySpread`, `env`, `podMonitor`"},
      {R"({"connector": "c", "agentKind": "Vector", "version": "1"})",
       "error: agentKind: unknown variant `Vector`, expected one of `telegraf`, `elastic-agent`, "
       "`marovindale-agent`, `vector`, `logstash`"},
      {R"({"connector": "c", "agentKind": "vector", "version": "1", "replicas": -1})",
       "error: replicas: invalid value: integer `-1`, expected u32"},
      {R"({"connector": "c", "agentKind": "vector", "version": "1", "replicas": 4294967296})",
       "error: replicas: invalid value: integer `4294967296`, expected u32"},
      {R"({"connector": "c", "agentKind": "vector", "version": "1", "replicas": 1.5})",
       "error: replicas: invalid type: floating point `1.5`, expected u32"},
      {R"({"connector": "c", "agentKind": "vector", "version": "1", "labels": {"app": 5}})",
       "error: labels.app: invalid type: integer `5`, expected a string"},
  };
  // These cases carry the full text, "error: " included, because each spec is used as given
  // without with_base.
  for (const auto& c : cases) EXPECT_EQ(workload(c.spec), c.want) << c.spec;
}

// Within a record, name is checked before port or key, so an empty port or an empty key reference
// reports name as missing. Reading stops at the first fault in order: env[1] is reported although
// env[2] also holds a bad valueFrom.
TEST(Workload, ReportsNestedFaultsAtTheirPath) {
  // Arrays too short for the required fields report the record's total field count, such as 4 for
  // a port, 8 for a volume and 1 for fieldRef. An array that is too long reports only that fewer
  // elements are expected, as three do for resourceFieldRef. Ports are bounded as u16, so 65536
  // and -1 fail. Persistence needs its size, so [] fails where ["1Gi"] reads. Resources limits
  // must be a map rather than a list, and projected sources a list rather than a map.
  const Case cases[] = {
      {R"("ports": [{"name": "a"}])", "ports[0]: missing field `port`"},
      {R"("ports": [{}])", "ports[0]: missing field `name`"},
      {R"("ports": [{"name": "a", "port": 65536}])", "ports[0].port: invalid value: integer `65536`, expected u16"},
      {R"("ports": [{"name": "a", "port": -1}])", "ports[0].port: invalid value: integer `-1`, expected u16"},
      {R"("ports": [["a"]])", "ports[0]: invalid length 1, expected struct WorkloadPort with 4 elements"},
      {R"("ports": [{"nme": "a", "port": 1}])",
       "ports[0].nme: unknown field `nme`, expected one of `name`, `port`, `protocol`, `routes`"},
      {R"("ports": [5])", "ports[0]: invalid type: integer `5`, expected struct WorkloadPort"},
      {R"("ports": [{"name": "a", "port": 1, "routes": [5]}])",
       "ports[0].routes[0]: invalid type: integer `5`, expected struct WorkloadRoute"},
      {R"("env": [{"name": "A"}, {}, {"name": "C", "valueFrom": 5}])", "env[1]: missing field `name`"},
      {R"("env": [{"name": "C", "valueFrom": 5}])", "env[0].valueFrom: invalid type: integer `5`, expected struct WorkloadEnvSource"},
      {R"("env": [[]])", "env[0]: invalid length 0, expected struct WorkloadEnv with 3 elements"},
      {R"("env": [{"name": "A", "valueFrom": {"configMapKeyRef": {"key": "k"}}}])",
       "env[0].valueFrom.configMapKeyRef: missing field `name`"},
      {R"("env": [{"name": "A", "valueFrom": {"configMapKeyRef": {}}}])",
       "env[0].valueFrom.configMapKeyRef: missing field `name`"},
      {R"("env": [{"name": "A", "valueFrom": {"secretKeyRef": ["s"]}}])",
       "env[0].valueFrom.secretKeyRef: invalid length 1, expected struct WorkloadKeyRef with 3 elements"},
      {R"("env": [{"name": "A", "valueFrom": {"fieldRef": []}}])",
       "env[0].valueFrom.fieldRef: invalid length 0, expected struct WorkloadFieldRef with 1 element"},
      {R"("env": [{"name": "A", "valueFrom": {"fieldRef": "metadata.name"}}])",
       R"(env[0].valueFrom.fieldRef: invalid type: string "metadata.name", expected struct WorkloadFieldRef)"},
      {R"("env": [{"name": "A", "valueFrom": {"secretKeyRef": {"name": "s", "key": "k", "Optional": true}}}])",
       "env[0].valueFrom.secretKeyRef.Optional: unknown field `Optional`, expected one of `name`, `key`, `optional`"},
      {R"("env": [{"name": "A", "valueFrom": {"secretKeyRef": {"name": "s", "key": "k", "optional": "no"}}}])",
       R"(env[0].valueFrom.secretKeyRef.optional: invalid type: string "no", expected a boolean)"},
      {R"("env": [{"name": "A", "valueFrom": {"resourceFieldRef": ["r", "1", 3]}}])",
       "env[0].valueFrom.resourceFieldRef: invalid length 3, expected fewer elements in array"},
      {R"("topologySpread": [{"maxSkew": 1}])", "topologySpread[0]: missing field `topologyKey`"},
      {R"("topologySpread": [[]])", "topologySpread[0]: invalid length 0, expected struct WorkloadSpread with 3 elements"},
      {R"("topologySpread": [{"topologyKey": "z", "maxSkew": 2.5}])",
       "topologySpread[0].maxSkew: invalid type: floating point `2.5`, expected u32"},
      {R"("tolerations": [{"Key": "k"}])",
       "tolerations[0].Key: unknown field `Key`, expected one of `key`, `operator`, `value`, `effect`"},
      {R"("tolerations": ["x"])", R"(tolerations[0]: invalid type: string "x", expected struct Toleration)"},
      {R"("resources": {"requests": {"cpu": 1}})", "resources.requests.cpu: invalid type: integer `1`, expected a string"},
      {R"("resources": {"limits": []})", "resources.limits: invalid type: sequence, expected a map"},
      {R"("resources": 5)", "resources: invalid type: integer `5`, expected struct WorkloadResources"},
      {R"("persistence": {"storageClass": "fast"})", "persistence: missing field `size`"},
      {R"("persistence": [])", "persistence: invalid length 0, expected struct WorkloadPersistence with 2 elements"},
      {R"("podMonitor": {"port": 9090})", "podMonitor.port: invalid type: integer `9090`, expected a string"},
      {R"("podMonitor": {"port": "api", "timeout": "1s"})",
       "podMonitor.timeout: unknown field `timeout`, expected one of `port`, `path`, `interval`, `scrapeTimeout`"},
      {R"("podMonitor": [])", "podMonitor: invalid length 0, expected struct WorkloadPodMonitor with 4 elements"},
      {R"("volumes": [{"mountPath": "/v"}])", "volumes[0]: missing field `name`"},
      {R"("volumes": [{}])", "volumes[0]: missing field `name`"},
      {R"("volumes": [["v"]])", "volumes[0]: invalid length 1, expected struct WorkloadVolume with 8 elements"},
      {R"("volumes": [null])", "volumes[0]: invalid type: null, expected struct WorkloadVolume"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "readOnly": "yes"}])",
       R"(volumes[0].readOnly: invalid type: string "yes", expected a boolean)"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {}}])", "volumes[0].projected: missing field `sources`"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": []}])",
       "volumes[0].projected: invalid length 0, expected struct WorkloadProjected with 1 element"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": {}}}])",
       "volumes[0].projected.sources: invalid type: map, expected a sequence"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"configMap": {"items": [{"key": "k"}], "name": "c"}}]}}])",
       "volumes[0].projected.sources[0].configMap.items[0]: missing field `path`"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"configMap": []}]}}])",
       "volumes[0].projected.sources[0].configMap: invalid length 0, expected struct WorkloadProjectedObject with 3 elements"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": {}}]}}])",
       "volumes[0].projected.sources[0].downwardAPI: missing field `items`"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": []}]}}])",
       "volumes[0].projected.sources[0].downwardAPI: invalid length 0, expected struct WorkloadDownwardApi with 1 element"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": {"items": [{"fieldPath": "f"}]}}]}}])",
       "volumes[0].projected.sources[0].downwardAPI.items[0]: missing field `path`"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": {"items": [["p"]]}}]}}])",
       "volumes[0].projected.sources[0].downwardAPI.items[0]: invalid length 1, expected struct WorkloadFieldPath with 2 elements"},
      {R"("volumes": [{"name": "v", "mountPath": "/v", "projected": {"sources": [{"downwardAPI": 5}]}}])",
       "volumes[0].projected.sources[0].downwardAPI: invalid type: integer `5`, expected struct WorkloadDownwardApi"},
  };
  // Each fragment sits beside the valid base keys, so the only fault is the nested one, and its
  // message comes back prefixed with "error: ".
  for (const auto& c : cases) EXPECT_EQ(workload(with_base(c.spec)), "error: " + std::string(c.want)) << c.spec;
}

}  // namespace
}  // namespace mvd::spec
