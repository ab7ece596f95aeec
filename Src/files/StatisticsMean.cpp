// The mean patient of a statistics group.

#include "Statistics.h"

#include "XMLKSchema.h"

struct TStatistics::TMeanTables {
};

void TStatistics::CreateMean(const TXMLKSchemaDoc& PatientSchema)
{
    (void)PatientSchema;
}

void TStatistics::CalculateMean(const TXMLKSchemaDoc& PatientSchema, const TXMLRegimens* Regimens,
                                const IXMLPredefinedStructuresPtr& PredefinedStructures)
{
    (void)PatientSchema; (void)Regimens; (void)PredefinedStructures;
}
