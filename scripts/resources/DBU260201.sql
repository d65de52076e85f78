----------------------------------------------------------------------------------------------------
--- START [QEV-51873] Anlagenverzeichnis: Kenner Elektro- / Hybridfahrzeug
--- Team Rewe, 08.12.2025, 26.02 Build 01
----------------------------------------------------------------------------------------------------
IF COL_LENGTH('dbo.Wirtschaftsgut', 'dlElektroOderHybrid') IS NULL
BEGIN
    ALTER TABLE dbo.Wirtschaftsgut ADD dlElektroOderHybrid SMALLINT NOT NULL DEFAULT 0

    EXEC dbo.SYSp_MetaColumn_Persist @TableName = 'Wirtschaftsgut', @ColumnName = 'dlElektroOderHybrid', @ColumnDescription = N'Kenner, ob es sich um ein Elekro- / Hybridfahrzeug handelt', @ColumnIDType = 0, @ColumnAnonymisieren = 0
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-51873] Anlagenverzeichnis: Kenner Elektro- / Hybridfahrzeug
--- Team Rewe, 08.12.2025, 26.02 Build 01
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52011] Mandantenbezogene Einstellungen (tMandantSettings)
--- Team Rewe, 15.12.2025, 26.02 Build 01
----------------------------------------------------------------------------------------------------
--> Tabelle tMandantSettings
IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[tMandantSettings]') AND type in (N'U'))
BEGIN
    CREATE TABLE [dbo].[tMandantSettings]
    (
        [idMandantSettings] INT IDENTITY(1,1) NOT NULL,
        [flPsIdMan] INT NOT NULL,
        [dcSettingsKey] NVARCHAR(100) NOT NULL,
        [dcSettings] NVARCHAR(MAX) NULL,
        [ddErstellt] DATETIME NOT NULL CONSTRAINT [DF_tMandantSettings_ddErstellt] DEFAULT (GETDATE()),
        [ddGeaendert] DATETIME NOT NULL CONSTRAINT [DF_tMandantSettings_ddGeaendert] DEFAULT (GETDATE()),
        CONSTRAINT [PK_tMandantSettings] PRIMARY KEY CLUSTERED ([idMandantSettings] ASC),
        CONSTRAINT [FK_tMandantSettings_Person_v4] FOREIGN KEY ([flPsIdMan]) REFERENCES [dbo].[Person_v4] ([Ps_Id]) ON DELETE CASCADE,
        CONSTRAINT [UQ_tMandantSettings_PsId_SettingsKey] UNIQUE ([flPsIdMan], [dcSettingsKey])
    )
END
GO

--> Prozedur RE_MandantSettings_Get
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[RE_MandantSettings_Get]') AND type in (N'P', N'PC'))
    DROP PROCEDURE [dbo].[RE_MandantSettings_Get]
GO

CREATE PROCEDURE [dbo].[RE_MandantSettings_Get]
    @psId INT,
    @settingsKey NVARCHAR(100)
AS
BEGIN
    SET NOCOUNT ON;

    SELECT dcSettings
    FROM dbo.tMandantSettings
    WHERE flPsIdMan = @psId
      AND dcSettingsKey = @settingsKey;
END
GO

--> Prozedur RE_MandantSettings_Set (Insert oder Update)
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[RE_MandantSettings_Set]') AND type in (N'P', N'PC'))
    DROP PROCEDURE [dbo].[RE_MandantSettings_Set]
GO

CREATE PROCEDURE [dbo].[RE_MandantSettings_Set]
    @psId INT,
    @settingsKey NVARCHAR(100),
    @settings NVARCHAR(MAX)
AS
BEGIN
    SET NOCOUNT ON;

    IF EXISTS (SELECT 1 FROM dbo.tMandantSettings WHERE flPsIdMan = @psId AND dcSettingsKey = @settingsKey)
    BEGIN
        UPDATE dbo.tMandantSettings
        SET dcSettings = @settings,
            ddGeaendert = GETDATE()
        WHERE flPsIdMan = @psId
          AND dcSettingsKey = @settingsKey;
    END
    ELSE
    BEGIN
        INSERT INTO dbo.tMandantSettings (flPsIdMan, dcSettingsKey, dcSettings)
        VALUES (@psId, @settingsKey, @settings);
    END
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52011] Mandantenbezogene Einstellungen (tMandantSettings)
--- Team Rewe, 15.12.2025, 26.02 Build 01
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52140] E-Rechnung: DocumentId der versendeten Rechnung
--- Team KOrg, 05.01.2026, 26.02 Build 01
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM Information_Schema.Columns WHERE Table_Name = 'Rechnung_X' AND Column_Name = 'RechnungDocumentGuid')
BEGIN
    ALTER TABLE dbo.Rechnung_X ADD RechnungDocumentGuid [uniqueidentifier] NULL

    EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'DocumentId der Rechnung zur Identifizierung in VRP', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Rechnung_X', @level2type=N'COLUMN', @level2name=N'RechnungDocumentGuid'
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52140] E-Rechnung: DocumentId der versendeten Rechnung
--- Team KOrg, 05.01.2026, 26.02 Build 01
----------------------------------------------------------------------------------------------------
