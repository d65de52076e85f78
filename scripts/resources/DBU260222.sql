----------------------------------------------------------------------------------------------------
--- START [QEV-52812] Portalnachrichten: Kategorie, Typen und Filter für Typ 194 / 195
--- Team KOrg, 16.03.2026, 26.02 Update 22
----------------------------------------------------------------------------------------------------
--> Kategorie
IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgCategories WHERE MsgCategoryValue = N'Stammdatenprüfung - Aktion erforderlich')
    INSERT INTO dbo.PortalMsgCategories (MsgCategoryId, MsgCategoryValue, IsCommonType)
    SELECT ISNULL(MAX(MsgCategoryId), 0) + 1, N'Stammdatenprüfung - Aktion erforderlich', 0 FROM dbo.PortalMsgCategories

--> Nachrichtentyp 194: Stammdatenprüfung, Aktion erforderlich
IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgTypesAssign WHERE MsgTypeId = '194')
    INSERT INTO dbo.PortalMsgTypesAssign (MsgTypeId, MsgCategoryId) VALUES (194, 34)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilter WHERE FilterName = 'all')
    INSERT INTO dbo.PortalMsgFilter (FilterId, FilterName)
    SELECT ISNULL(MAX(FilterId), 0) + 1, 'all' FROM dbo.PortalMsgFilter

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 0 AND MsgTypeId = 194)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (0, 194)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilter WHERE FilterName = 'inbox')
    INSERT INTO dbo.PortalMsgFilter (FilterId, FilterName)
    SELECT ISNULL(MAX(FilterId), 0) + 1, 'inbox' FROM dbo.PortalMsgFilter

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 1 AND MsgTypeId = 194)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (1, 194)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilter WHERE FilterName = 'inboxOhneTagesbericht')
    INSERT INTO dbo.PortalMsgFilter (FilterId, FilterName)
    SELECT ISNULL(MAX(FilterId), 0) + 1, 'inboxOhneTagesbericht' FROM dbo.PortalMsgFilter

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 18 AND MsgTypeId = 194)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (18, 194)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilter WHERE FilterName = 'ohneTagesbericht')
    INSERT INTO dbo.PortalMsgFilter (FilterId, FilterName)
    SELECT ISNULL(MAX(FilterId), 0) + 1, 'ohneTagesbericht' FROM dbo.PortalMsgFilter

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 19 AND MsgTypeId = 194)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (19, 194)

--> Nachrichtentyp 195: im Portal geänderte Mandantenstammdaten
IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgTypesAssign WHERE MsgTypeId = '195')
    INSERT INTO dbo.PortalMsgTypesAssign (MsgTypeId, MsgCategoryId) VALUES (195, 25)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 0 AND MsgTypeId = 195)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (0, 195)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 1 AND MsgTypeId = 195)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (1, 195)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 18 AND MsgTypeId = 195)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (18, 195)

IF NOT EXISTS (SELECT 1 FROM dbo.PortalMsgFilterAssign WHERE MsgFilterId = 19 AND MsgTypeId = 195)
    INSERT INTO dbo.PortalMsgFilterAssign (MsgFilterId, MsgTypeId) VALUES (19, 195)
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52812] Portalnachrichten: Kategorie, Typen und Filter für Typ 194 / 195
--- Team KOrg, 16.03.2026, 26.02 Update 22
----------------------------------------------------------------------------------------------------
