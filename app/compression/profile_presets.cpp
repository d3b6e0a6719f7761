/*
 * Holds a fixed table of training presets and hands out one shared, read-only copy of it. The
 * table is built on the first call and lives until the program ends, so callers may keep
 * references or pointers to its rows. Nothing here is computed from a user's data: the ratios are
 * display text such as "8–14×".
 */
#include "compression/profile_presets.h"

namespace fenwa {

const std::vector<BuiltInProfilePreset>& builtInProfilePresets() {
    // Rows are filled by position, so their values must follow the field order of
    // BuiltInProfilePreset: id, title, description, formats, type, expectedRatio, icon, iconSolid,
    // color. A field inserted in the middle of the struct shifts the values after it. The top byte
    // of each color is alpha, so 0xFF makes it opaque.
    static const std::vector<BuiltInProfilePreset> presets = {
        {"json_logs", "JSON Logs", "Application, container & security logs. Highly repetitive keys and timestamps.",
         {"JSON", "NDJSON", "CLF"}, ProfileType::ace, "8–14×", 0xF15C, false, 0xFF4C8BF5},
        {"tabular", "Tabular Data",
         "CSV, TSV, and ARFF datasets. Columnar repetition and numeric run patterns compress very well.",
         {"CSV", "TSV", "ARFF"}, ProfileType::sddl, "6–10×", 0xF0CE, true, 0xFF2ECC71},
        {"api_payloads", "API Payloads",
         "REST API responses, config files, and metadata. Verbose schemas with repeating key structures.",
         {"JSON", "XML", "YAML"}, ProfileType::ace, "6–12×", 0xF6FF, true, 0xFF9B59B6},
        {"event_streams", "Event Streams",
         "Kafka, Pub/Sub, and CDC data. Schema-gated binary payloads with strong field repetition.",
         {"Avro", "Protobuf", "JSON"}, ProfileType::generic, "4–8×", 0xF0E7, true, 0xFFE67E22},
        {"ml_training", "ML Training Data", "Instruction-tuning JSONL, feature Parquet, and HuggingFace Arrow datasets.",
         {"JSONL", "Parquet", "Arrow"}, ProfileType::sddl, "7–12×", 0xF5DC, true, 0xFFE74C3C},
        {"time_series", "Time Series",
         "Sensor logs, financial ticks, and IoT telemetry. Timestamp + value patterns are highly learnable.",
         {"CSV", "JSON", "Parquet"}, ProfileType::sddl, "5–9×", 0xF201, true, 0xFF1ABC9C},
        {"geo_graph", "Geo / Graph",
         "GeoJSON, GPX traces, GraphML, and RDF triples. XML/text base with dense structural repetition.",
         {"GeoJSON", "GPX", "GraphML"}, ProfileType::ace, "8–15×", 0xF0AC, true, 0xFF27AE60},
        {"genomics", "Genomics",
         "FASTA and FASTQ sequence files. The 4-character nucleotide alphabet produces strong compression.",
         {"FASTA", "FASTQ", "TSV"}, ProfileType::generic, "5–8×", 0xF0C3, true, 0xFF3498DB},
        {"metrics_apm", "Metrics / APM",
         "Prometheus text, OpenMetrics, and structured APM exports. Metric names repeat constantly.",
         {"Prometheus", "OpenMetrics", "JSON"}, ProfileType::ace, "10–18×", 0xF624, true, 0xFFF39C12},
    };
    return presets;
}

}  // namespace fenwa
