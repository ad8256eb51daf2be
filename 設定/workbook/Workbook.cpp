// The schedule workbook: filled by the workbook work.
